// Documents: a file opened, edited and saved comes back byte for byte.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "tests/gui/qt_print.h"

#include "frontend/gui/child_frame.h"
#include "frontend/gui/document.h"

namespace verdane::gui {
namespace {

// Checks that a document keeps a file's bytes through load, edit and save. Helpers write raw bytes
// to a temporary folder and read them back, so comparisons see line ends and encodings as they lie
// on disk. The cases go from untouched text, through typed and inserted edits, to the encoding the
// document picks for its bytes, and end with titles, line wrap and a failed load.
QByteArray read_file(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// A failed ASSERT leaves this helper, not the test that called it. The QFile closes as it goes out
// of scope, so the bytes are on disk before the caller loads them.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST(Document, SavingUnchangedTextGivesBackTheFilesBytes) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // The nbsp literal is split in two because the b that follows would otherwise be read as a
  // further hex digit of the escape.
  const Case cases[] = {
      {"lf", "Env Female Male\n1 2 3\n4 5 6\n"},
      {"no final line end", "a b\nc d"},
      {"crlf", "Env\tYield\r\n1\t2.5\r\n"},
      {"blank lines and trailing blanks", "h\n\n  \n x \n\n"},
      {"utf-8", "\xe5\xb9\xb4\xe4\xbb\xbd Yield\n1 2\n"},
      {"single bytes (GBK)", "\xc4\xea\xb7\xdd Yield\n1 \xa0 2\n"},
      {"utf-8 nbsp", "a\xc2\xa0""b\n"},
      {"empty", ""},
      {"one line end", "\n"},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString in = dir.filePath("in.txt"), out = dir.filePath("out.txt");
    write_file(in, c.bytes);
    CVerdaneDoc doc;
    QString error;
    ASSERT_TRUE(doc.load(in, error)) << error.toStdString();
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(doc.bytes(), c.bytes);
    // Saving under a second path also moves the document there, which the pathName check below
    // relies on.
    ASSERT_TRUE(doc.save(out, error)) << error.toStdString();
    EXPECT_EQ(read_file(out), c.bytes);
    EXPECT_EQ(doc.pathName(), out);
  }
}

TEST(Document, AnEditIsSavedExactlyAsTyped) {
  QTemporaryDir dir;
  const QString path = dir.filePath("trial.txt");
  // The file ends its lines with CR LF, so the Return typed below must be saved as CR LF too, not
  // as a bare LF.
  write_file(path, "Env Yield\r\n1 2\r\n");
  CVerdaneDoc doc;
  QString error;
  ASSERT_TRUE(doc.load(path, error));
  // The frame refers to doc, so doc is declared first and outlives it.
  CChildFrame frame(&doc, 0);
  frame.show();
  QTextCursor end(doc.text());
  end.movePosition(QTextCursor::End);
  frame.view()->setTextCursor(end);
  QTest::keyClicks(frame.view(), "2 3.5");
  QTest::keyClick(frame.view(), Qt::Key_Return);
  EXPECT_TRUE(doc.isModified());
  ASSERT_TRUE(doc.save(path, error));
  EXPECT_EQ(read_file(path), QByteArray("Env Yield\r\n1 2\r\n2 3.5\r\n"));
  EXPECT_FALSE(doc.isModified());
}

TEST(Document, SingleByteTextThatGainsOtherCharactersIsSavedAsUtf8) {
  CVerdaneDoc doc;
  doc.setBytes("\xc4\xea\xa0\n");  // neither UTF-8 nor GB18030 ("\xa0" before a line end)
  EXPECT_EQ(doc.encoding(), CVerdaneDoc::Encoding::Latin1);
  QTextCursor end(doc.text());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromUtf8("\xe5\xb9\xb4"));
  // Latin-1 has no place for the inserted character, so the whole text changes encoding: byte C4
  // becomes C3 84, EA becomes C3 AA and A0 becomes C2 A0.
  EXPECT_EQ(doc.bytes(), QByteArray("\xc3\x84\xc3\xaa\xc2\xa0\n\xe5\xb9\xb4"));
}

// "年份 产量" in GBK: the header reads as Chinese, an edit is saved in GBK/GB18030 again.
TEST(Document, GbkTextIsReadAsChineseAndSavedInTheSameEncoding) {
  QTemporaryDir dir;
  const QString path = dir.filePath("gbk.txt");
  const QByteArray gbk = "\xc4\xea\xb7\xdd \xb2\xfa\xc1\xbf\r\n1 2.5\r\n";
  write_file(path, gbk);
  CVerdaneDoc doc;
  QString error;
  ASSERT_TRUE(doc.load(path, error));
  EXPECT_EQ(doc.encoding(), CVerdaneDoc::Encoding::Gb18030);
  EXPECT_EQ(doc.text()->firstBlock().text(), QString::fromUtf8("\xe5\xb9\xb4\xe4\xbb\xbd \xe4\xba\xa7\xe9\x87\x8f"));
  ASSERT_TRUE(doc.save(path, error));
  EXPECT_EQ(read_file(path), gbk);
  QTextCursor end(doc.text());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromUtf8("2 \xe5\xb9\xb4"));  // "2 年"
  ASSERT_TRUE(doc.save(path, error));
  EXPECT_EQ(read_file(path), gbk + "2 \xc4\xea");
  // UTF-8 text stays UTF-8.
  doc.setBytes("\xe5\xb9\xb4\n");
  // Setting new bytes chooses the encoding afresh; the GB18030 of the file loaded before does not
  // stick.
  EXPECT_EQ(doc.encoding(), CVerdaneDoc::Encoding::Utf8);
  EXPECT_EQ(doc.bytes(), QByteArray("\xe5\xb9\xb4\n"));
}

TEST(Document, NewDocumentsAreNamedVerdWithANumber) {
  CVerdaneDoc doc;
  doc.setNewNumber(2);
  EXPECT_EQ(doc.title(), "Verd2");
  EXPECT_TRUE(doc.pathName().isEmpty());
}

TEST(View, LongLinesWrapAtTheWindowsEdge) {
  CVerdaneDoc doc;
  doc.setBytes(QByteArray(500, 'x') + "\n");
  CChildFrame frame(&doc, 0);
  // The frame is never shown, so the wrap mode must already be set when it is built.
  EXPECT_EQ(frame.view()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST(View, AFileOpenFailsWithTheReason) {
  CVerdaneDoc doc;
  QString error;
  EXPECT_FALSE(doc.load("/nonexistent/dir/x.txt", error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace verdane::gui
