// A host application's tour of the kit: initialise with a token, start the service for a user,
// replace the users, log events, update the consent permissions and read back what the kit
// stored. Each outcome is printed as one line; the exit status is 0 only when every step ended as
// expected (2 when the initialisation failed, 1 when a later step did).
//
//   kestrune-example-host [--verbose] [--keychain-dir DIR]
//                         [--map-host HOST=ADDRESS[:PORT]] [--ca-file PEM] TOKEN
//
// The last three options are for local servers only: where the token host really is, which extra
// certificate authority to trust, and where the kit keeps its data.

#include <kestrune/Kestrune.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kestrune::platform::MainRunLoop;

struct Options {
  std::string token;
  bool verbose = false;
  std::optional<std::string> keychainDirectory;
  std::optional<std::pair<std::string, std::string>> hostMapping;
  std::optional<std::string> caFile;
};

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--verbose") {
      options.verbose = true;
    } else if (argument == "--keychain-dir" && hasValue) {
      options.keychainDirectory = argv[++i];
    } else if (argument == "--ca-file" && hasValue) {
      options.caFile = argv[++i];
    } else if (argument == "--map-host" && hasValue) {
      const std::string_view mapping = argv[++i];
      const auto equals = mapping.find('=');
      if (equals == std::string_view::npos || equals == 0) return std::nullopt;
      options.hostMapping.emplace(mapping.substr(0, equals), mapping.substr(equals + 1));
    } else if (argument.starts_with("-")) {
      return std::nullopt;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 1) return std::nullopt;
  options.token = positional.front();
  return options;
}

std::string describe(const KRSDKError& error) {
  return "error, domain \"" + error.domain() + "\", code " + std::to_string(error.code());
}

// Every result of the kit arrives on the thread that runs the main run loop, so a step starts its
// call and then serves the loop until one of its callbacks has run. (A host with its own event
// loop would watch MainRunLoop::main().fileDescriptor() and call drain() instead.)
class Steps {
 public:
  // What a callback reports: whether the step went as expected, and the line to print.
  using Report = std::function<void(bool expected, const std::string& text)>;

  bool run(const std::string& name, const std::function<void(const Report&)>& start) {
    std::optional<bool> outcome;
    const Report report = [&](bool expected, const std::string& text) {
      std::cout << name << ": " << text << std::endl;
      outcome = expected;
    };
    start(report);
    // A failure found at once reaches the callback before the call returns.
    if (!outcome && !MainRunLoop::main().runUntil([&] { return outcome.has_value(); },
                                                  std::chrono::seconds(30))) {
      std::cout << name << ": no answer within 30 seconds" << std::endl;
      outcome = false;
    }
    allExpected_ = allExpected_ && *outcome;
    return *outcome;
  }

  bool allExpected() const { return allExpected_; }

 private:
  bool allExpected_ = true;
};

// The callbacks of one step: data and success end it as expected, an error object does not.
KRSDKKestruneSDK::DataCallback onData(const Steps::Report& report) {
  return [report](const std::string& text) { report(true, "data " + text); };
}
KRSDKKestruneSDK::SuccessCallback onSuccess(const Steps::Report& report) {
  return [report] { report(true, "success"); };
}
KRSDKKestruneSDK::ErrorCallback onError(const Steps::Report& report) {
  return [report](const KRSDKError& error) { report(false, describe(error)); };
}

// The getters report failures through the error out-parameter, which they write only on failure;
// an empty domain marks "nothing written".
struct ErrorSlot {
  KRSDKError error{"", 0};
  bool failed() const { return !error.domain().empty(); }
  std::string text() const { return describe(error) + ": " + error.localizedDescription(); }
};

struct StoredState {
  std::string users, umid, permissions;
  std::string line() const {
    return "users [" + users + "], UMID " + umid + ", permissions {" + permissions + "}";
  }
};

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

std::string usersText(const KRSDKKestruneSDK::Users& users) {
  std::vector<std::string> parts;
  for (const auto& user : users) parts.push_back(user->userIdType() + "=" + user->userId());
  return join(parts);
}

std::string permissionsText(const KRSDKPermissions& permissions) {
  std::vector<std::string> parts;
  for (const auto& key : permissions.getAllKeys()) {
    parts.push_back(key + "=" + (permissions.getPermissionKey(key) ? "true" : "false"));
  }
  return join(parts);
}

// What the kit keeps in its keychain, read without any request; nullopt when a getter failed.
std::optional<StoredState> readStoredState(KRSDKKestruneSDK& sdk) {
  ErrorSlot usersError, umidError, permissionsError;
  const auto users = sdk.getUsersAndReturnError(&usersError.error);
  const auto umid = sdk.getUMIDAndReturnError(&umidError.error);
  const auto permissions = sdk.getPermissionsAndReturnError(&permissionsError.error);
  for (const auto* slot : {&usersError, &umidError, &permissionsError}) {
    if (slot->failed()) {
      std::cout << "reading the stored data: " << slot->text() << std::endl;
      return std::nullopt;
    }
  }
  return StoredState{usersText(*users), umid.value_or("(none)"), permissionsText(*permissions)};
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) {
    std::cerr << "usage: kestrune-example-host [--verbose] [--keychain-dir DIR] "
                 "[--map-host HOST=ADDRESS[:PORT]] [--ca-file PEM] TOKEN\n";
    return 64;
  }

  // Platform settings come first, before the first call into the kit.
  using kestrune::platform::UrlSessionSettings;
  if (options->keychainDirectory)
    kestrune::platform::setKeychainDirectory(*options->keychainDirectory);
  if (options->hostMapping) {
    UrlSessionSettings::mapHost(options->hostMapping->first, options->hostMapping->second);
  }
  if (options->caFile) UrlSessionSettings::setExtraTrustedCaFile(*options->caFile);
  auto& bundle = kestrune::platform::MainBundle::main();
  bundle.setInfoDictionaryValue(kestrune::platform::MainBundle::kDisplayNameKey, "Example host");
  bundle.setInfoDictionaryValue(kestrune::platform::MainBundle::kShortVersionKey, "1.0");

  const auto sdk = KRSDKKestruneSDK::shared();
  Steps steps;

  // Register the outcome callbacks before initialising: an outcome is never replayed.
  const bool initialized = steps.run("initialize", [&](const Steps::Report& report) {
    sdk->didInitializeWithResultSuccess([report] { report(true, "token accepted"); },
                                        onError(report));
    sdk->initializeSdkToken(options->token, std::make_shared<KRSDKKROptions>(options->verbose));
  });
  if (!initialized) return 2;

  const auto before = readStoredState(*sdk);
  if (!before) return 1;
  std::cout << "stored before any request: " << before->line() << std::endl;

  const auto ada = std::make_shared<KRSDKKRUser>("email", "ada@example.com");
  const auto customer = std::make_shared<KRSDKKRUser>("customerId", "42");
  steps.run("start service", [&](const Steps::Report& report) {
    sdk->startServiceKrUser(ada, onData(report), onError(report));
  });
  steps.run("set users", [&](const Steps::Report& report) {
    sdk->setUsersKrUsers({ada, customer}, onData(report), onError(report));
  });
  steps.run("log event", [&](const Steps::Report& report) {
    sdk->logEventKey("screen", "home", onSuccess(report), onError(report));
  });
  steps.run("log events", [&](const Steps::Report& report) {
    sdk->logEventsEvents({{"button", "buy"}, {"price", "9.99"}}, onSuccess(report),
                         onError(report));
  });
  // The kit reads the permissions object until the update has answered: leave it unchanged.
  const auto permissions = std::make_shared<KRSDKPermissions>();
  permissions->addPermissionKey("analytics", true);
  permissions->addPermissionKey("marketing", false);
  steps.run("update permissions", [&](const Steps::Report& report) {
    sdk->updatePermissionsPermissions(permissions, "MAIN_CS", 1, onData(report), onError(report));
  });

  // Read back, checking each value against what the steps above sent.
  ErrorSlot error;
  const auto users = sdk->getUsersAndReturnError(&error.error);
  const bool usersExpected =
      users && users->size() == 2 && (*users)[0]->isEqual(ada) && (*users)[1]->isEqual(customer);
  std::cout << "users: " << (users ? usersText(*users) : error.text()) << std::endl;
  const auto customerId = sdk->getUserIdByKeyKey("customerId", &error.error);
  std::cout << "user id of customerId: " << customerId.value_or("(none)") << std::endl;
  const auto umid = sdk->getUMIDAndReturnError(&error.error);
  std::cout << "UMID: " << umid.value_or("(none)") << std::endl;
  const auto stored = sdk->getPermissionsAndReturnError(&error.error);
  std::cout << "permissions: " << (stored ? permissionsText(*stored) : error.text()) << std::endl;
  const bool readBackExpected = usersExpected && customerId == "42" && umid && !umid->empty() &&
                                stored && stored->asDictionary() == permissions->asDictionary() &&
                                !error.failed();

  const auto after = readStoredState(*sdk);
  if (after) std::cout << "stored after the flow: " << after->line() << std::endl;

  const bool ok = steps.allExpected() && readBackExpected && after;
  std::cout << (ok ? "every step ended as expected" : "some step did not end as expected")
            << std::endl;
  return ok ? 0 : 1;
}
