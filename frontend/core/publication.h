// Putting a run's files beside the data file, all or none. Every destination is checked and every
// file is brought into its destination's folder under a temporary name before the first earlier
// version is replaced; the replacements are then renames within one folder, and when one of them
// fails even so, the earlier versions already replaced are put back.
#pragma once

#include <string>
#include <vector>

namespace verdane::frontend {

// A file the run reads: no file the run writes may replace it.
struct RunInput {
  std::string what;  // "data file", "file of --contrast-file"
  std::string path;
};

// "" when a file put at target replaces none of the inputs, else the message naming the input:
// target is the same file, by device and inode (through a link to it or to its folder, or a second
// name of it). A name that differs from an input's only in letter case is another file (on a file
// system that ignores case it resolves to the input and is caught as the same file).
std::string ReplacedInput(const std::string& target, const std::vector<RunInput>& inputs);

class Publication {
 public:
  explicit Publication(std::vector<RunInput> inputs);
  ~Publication();  // removes the temporaries of a publication that did not end
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;

  // The file made in the working directory goes in place of target.
  void Add(std::string made, std::string target);
  // Checks every destination (no input, no folder or other non-file, not write-protected, a folder
  // that can be written in) and brings each file into its destination's folder under a temporary
  // name, by a copy when the folder lies on another file system. Throws RunError naming the
  // destination; no destination has changed then.
  void Prepare();
  // Puts the files in place in the order added, each in one rename. When one cannot be, the
  // destinations already replaced get their earlier versions back (those that had none are
  // removed) and RunError is thrown.
  void Commit();

 private:
  struct Move {
    std::string made;
    std::string target;
    std::string staged;  // the temporary beside target, until it is renamed over target
    std::string backup;  // target's earlier version while the publication may still be undone
    bool backup_renamed = false;  // the earlier version left target's name (no second link could be made)
    bool committed = false;
  };
  void Stage(Move& move);
  // "" or the message why target can't take a file of the run.
  std::string Refusal(const std::string& target) const;
  // "" or the message why target could not be replaced (it is then as it was).
  std::string Replace(Move& move);
  std::string Undo(std::size_t count);
  void Discard();  // removes the temporaries not renamed over their targets  // the moves before count, in reverse; "" or what could not be undone

  std::vector<RunInput> inputs_;
  std::vector<Move> moves_;
};

}  // namespace verdane::frontend
