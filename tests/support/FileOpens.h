#pragma once

#include <string>

namespace kestrune::test {

// The opens of one file since the watch began, as the kernel reports them.
class FileOpens {
 public:
  explicit FileOpens(const std::string& path);
  ~FileOpens();
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;

  // The event is queued before open() returns, so every open made before the call is counted.
  int count();

 private:
  int watch_;
  int opens_ = 0;
};

}  // namespace kestrune::test
