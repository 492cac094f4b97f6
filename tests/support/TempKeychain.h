#pragma once

#include <string>

namespace kestrune::test {

// Points the platform keychain (and the defaults suites) at a fresh temporary folder for the
// lifetime of the object, then restores the previous folder and deletes the temporary one.
class TempKeychain {
 public:
  TempKeychain();
  ~TempKeychain();
  TempKeychain(const TempKeychain&) = delete;
  TempKeychain& operator=(const TempKeychain&) = delete;

  const std::string& directory() const { return directory_; }
  std::string databasePath() const { return directory_ + "/keychain.db"; }

 private:
  std::string previous_;
  std::string directory_;
};

}  // namespace kestrune::test
