// A minimal host: builds records through the public API and runs one task on the main loop.
#include <kestrune/Kestrune.h>

#include <chrono>
#include <cstdio>
#include <memory>

int main() {
  const auto user = std::make_shared<KRSDKKRUser>("email", "host@example.org");
  auto permissions = std::make_shared<KRSDKPermissions>();
  permissions->addPermissionKey("marketing", true);

  bool ran = false;
  auto& loop = kestrune::platform::MainRunLoop::main();
  loop.postToMainQueue([&] { ran = true; });
  loop.runUntil([&] { return ran; }, std::chrono::seconds(10));

  const bool ok = ran &&
                  user->description() == "KRUser(userIdType=email, userId=host@example.org)" &&
                  permissions->getAllKeys().size() == 1 &&
                  KRSDKKRUser::companion() == KRSDKKRUserCompanion::shared();
  std::printf("consumer: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
