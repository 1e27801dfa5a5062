# Fails when a file of the tests of significance (DIR) includes a header of analyses/common, the
# layer built on them.
file(GLOB files ${DIR}/*.h ${DIR}/*.cpp)
set(wrong "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]analyses/common/")
  foreach(line ${lines})
    list(APPEND wrong "${file}: ${line}")
  endforeach()
endforeach()
if(wrong)
  list(JOIN wrong "\n" text)
  message(FATAL_ERROR "the tests of significance include analyses/common, which is built on them:\n${text}")
endif()
