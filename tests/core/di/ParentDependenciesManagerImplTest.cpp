/*
 * Tests the manager that resolves components by type key. Unknown keys fail with a message built
 * from the type's simple name. The common-loading block runs at most once, even when it throws. A
 * component registered under two interfaces can be reached through each one. The platform manager
 * wires its logger, storages, cookies and REST client with distinct scopes. Each test builds its
 * own manager, so registrations never carry over between cases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/ParentiOSDependenciesManager.h"
#include "core/data/local/cookies/Cookies.h"
#include "core/data/local/localStorage/LocalStorage.h"
#include "core/data/local/localStorage/UserDefaultsStorage.h"
#include "core/data/remote/rest/client/RestClient.h"
#include "core/di/ParentDependenciesManagerImpl.h"
#include "core/utils/logger/LoggerImpl.h"
#include "core/utils/serviceLocator/UnRegisteredDependencyException.h"

// Registered types need a qualified name, so the fixtures live outside an anonymous namespace.
namespace kestrune::ditest {

// Both interfaces have virtual destructors, so a shared Both can be held and released through
// either base pointer.
class Named {
 public:
  virtual ~Named() = default;
  virtual std::string name() const = 0;
};
class Counted {
 public:
  virtual ~Counted() = default;
  virtual int count() const = 0;
};
// Two bases: each must be read back through the base it was registered as.
class Both : public Named, public Counted {
 public:
  std::string name() const override { return "both"; }
  int count() const override { return 7; }
};

}  // namespace kestrune::ditest

namespace kestrune {
namespace {

using ditest::Both;
using ditest::Counted;
using ditest::Named;

// Returns the exception text for a key that does not resolve, after checking that the exception
// carries no cause. It returns "resolved" if resolve did not throw, which no assertion here
// expects.
std::string unresolvedMessage(DependenciesManager& manager, const TypeKey& type) {
  try {
    manager.resolve(type);
  } catch (const UnRegisteredDependencyException& e) {
    EXPECT_FALSE(e.cause());
    return e.what();
  }
  return "resolved";
}

TEST(ParentDependenciesManagerImplTest, unregisteredTypesFailWithTheirSimpleName) {
  ParentDependenciesManagerImpl manager;
  EXPECT_EQ(unresolvedMessage(manager, typeKeyOf<Cookies>()), "Cookies could not be resolved!");
  // A default-constructed key has no name, so the message uses null in its place.
  EXPECT_EQ(unresolvedMessage(manager, TypeKey{}), "null could not be resolved!");
  // resolveOrNull turns the same miss into nullptr instead of throwing.
  EXPECT_EQ(manager.resolveOrNull<Cookies>(), nullptr);
}

TEST(ParentDependenciesManagerImplTest, loadsOnceEvenWhenTheBlockFailed) {
  ParentDependenciesManagerImpl manager;
  int runs = 0;
  EXPECT_THROW(manager.loadCommonDependencies([&](ComponentRegistry&) {
    ++runs;
    throw std::runtime_error("half-way");
  }),
               std::runtime_error);
  // This second call is ignored, so runs stays at 1. A block that throws still marks the manager
  // as loaded.
  manager.loadCommonDependencies([&](ComponentRegistry&) { ++runs; });
  EXPECT_EQ(runs, 1);
  // The failed block stopped before the common registrations too.
  EXPECT_EQ(manager.resolveOrNull<Cookies>(), nullptr);
}

TEST(ParentDependenciesManagerImplTest, aComponentWithTwoBasesResolvesThroughEither) {
  ParentDependenciesManagerImpl manager;
  manager.loadCommonDependencies([](ComponentRegistry& registry) {
    auto both = std::make_shared<Both>();
    // Both registrations capture the same instance. Each base therefore resolves to that one
    // object, seen through its own base.
    registry.registerSingle<Named>([both] { return both; });
    registry.registerSingle<Counted>([both] { return both; });
  });
  EXPECT_EQ(manager.resolve<Named>()->name(), "both");
  EXPECT_EQ(manager.resolve<Counted>()->count(), 7);
}

TEST(ParentDependenciesManagerImplTest, platformComponentsHaveTheirScopesAndLoggingFlag) {
  for (const bool logging : {false, true}) {
    ParentiOSDependenciesManager manager;
    int productRuns = 0;
    // The second load, with the flag reversed, is ignored. productRuns stays at 1 and the logger
    // keeps the flag from the first call.
    manager.loadiOSDependencies([&](ComponentRegistry&) { ++productRuns; }, "kestrune", logging);
    manager.loadiOSDependencies([&](ComponentRegistry&) { ++productRuns; }, "kestrune", !logging);
    EXPECT_EQ(productRuns, 1);

    const auto logger = std::dynamic_pointer_cast<LoggerImpl>(manager.resolve<Logger>());
    ASSERT_TRUE(logger);
    EXPECT_EQ(logger->enabled(), logging);
    EXPECT_EQ(logger->prefix(), "Mirelta SDK: ");
    // UserDefaultsStorage gives a new object on each resolve, while LocalStorage and Cookies give
    // back one shared instance.
    EXPECT_NE(manager.resolve<UserDefaultsStorage>(), manager.resolve<UserDefaultsStorage>());
    EXPECT_EQ(manager.resolve<LocalStorage>(), manager.resolve<LocalStorage>());
    EXPECT_EQ(manager.resolve<Cookies>(), manager.resolve<Cookies>());
    EXPECT_TRUE(manager.resolve<RestClient>()->createClient());
  }
}

}  // namespace
}  // namespace kestrune
