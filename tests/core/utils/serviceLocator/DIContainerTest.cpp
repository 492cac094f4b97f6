/*
 * Exercises TypeKey naming and DIContainer: how each ScopeType decides whether a resolution reuses
 * an instance, and what happens with unregistered or unnamed types, re-registration, and factories
 * that return null or throw. It also covers resolving from several threads at once. Factories call
 * back into the container to resolve their own dependencies, so nested resolutions share one
 * graph. That graph is reached through the resolver's scopeHolder, and its depth and contents must
 * return to zero and empty after every outermost resolve, including one that fails.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/utils/serviceLocator/UnRegisteredDependencyException.h"
#include "core/utils/serviceLocator/container/DIContainer.h"
#include "core/utils/serviceLocator/memory/reference/weak/BoxWeak.h"
#include "core/utils/serviceLocator/resolver/Reference.h"
#include "core/utils/serviceLocator/utils/createType.h"

using kestrune::TypeKey;
using kestrune::typeKeyOf;

namespace kestrune::testing {

// id carries the factory's call count, so instances can be told apart by id even after the pointer
// is released.
struct Component {
  int id = 0;
};
struct Other {
  std::shared_ptr<Component> first;
  std::shared_ptr<Component> second;
};
struct Outer {
  std::shared_ptr<Other> other;
};

// Classes local to functions of every shape: none can be named from outside.
inline TypeKey localInFunctionWithParameters(int) {
  // A class local to a function cannot be named outside it, so its key must lack a qualified name.
  struct InParameters {};
  return typeKeyOf<InParameters>();
}
struct Maker {
  TypeKey localInConstMember() const {
    struct InConst {};
    return typeKeyOf<InConst>();
  }
};

}  // namespace kestrune::testing

namespace {

// Hidden sits in an anonymous namespace: its key has a simple name but no qualified name, and the
// container never resolves it.
struct Hidden {};

}  // namespace

using kestrune::DIContainer;
using kestrune::Instance;
using kestrune::ScopeType;
using kestrune::testing::Component;
using kestrune::testing::Other;
using kestrune::testing::Outer;

namespace {

// A factory that makes a new Component per call and counts its calls.
std::function<std::shared_ptr<Component>()> counting(int& calls) {
  // calls is captured by reference, so the counter must outlive the container holding the factory;
  // each call returns a new Component whose id is the new count, so the first instance has id 1.
  return [&calls] { return std::make_shared<Component>(Component{++calls}); };
}

}  // namespace

TEST(TypeKeyTest, namesAndHashesFollowTheType) {
  const TypeKey& key = typeKeyOf<Component>();
  EXPECT_EQ(key.qualifiedName, "kestrune::testing::Component");
  EXPECT_EQ(key.simpleName, "Component");
  // Keys built from the template, from typeid and from the qualified name string all compare
  // equal.
  EXPECT_EQ(key, TypeKey::fromTypeInfo(typeid(Component)));
  EXPECT_EQ(key, TypeKey::fromName("kestrune::testing::Component"));
  EXPECT_NE(key.hashCode, typeKeyOf<Other>().hashCode);

  struct Local {};
  EXPECT_EQ(typeKeyOf<Hidden>().qualifiedName, std::nullopt);
  EXPECT_EQ(typeKeyOf<Hidden>().simpleName, "Hidden");
  EXPECT_EQ(typeKeyOf<Local>().qualifiedName, std::nullopt);
  EXPECT_EQ(kestrune::testing::localInFunctionWithParameters(1).qualifiedName, std::nullopt);
  EXPECT_EQ(kestrune::testing::Maker().localInConstMember().qualifiedName, std::nullopt);
  EXPECT_EQ(kestrune::testing::Maker().localInConstMember().simpleName, "InConst");
}

TEST(TypeKeyTest, onlyTypesWithoutAFunctionOrMadeUpScopeHaveAQualifiedName) {
  // The strings follow demangled type names. A function signature, a lambda or an unnamed-type
  // part in the scope path, or an anonymous namespace, removes the qualified name. Parentheses
  // inside template arguments do not: function types, member-function pointers and a cast value
  // such as (ns::E)1 all keep it.
  const std::pair<const char*, bool> names[] = {
      {"ns::f(int)::Local", false},
      {"ns::f(std::vector<int, std::allocator<int> > const&)::Local", false},
      {"ns::C::g() const::Local", false},
      {"ns::C::g() const &&::Local", false},
      {"ns::C::operator()(int) volatile::Local::Inner", false},
      {"ns::f()::Local", false},
      {"(anonymous namespace)::Hidden", false},
      {"std::vector<ns::f(int)::Local, std::allocator<ns::f(int)::Local> >", false},
      {"ns::Box<ns::main::{lambda(int)#1}>", false},
      {"ns::{unnamed type#1}", false},
      {"ns::Component", true},
      {"std::function<void (int)>", true},
      {"ns::Holder<void (int) const>::Inner", true},
      {"ns::Holder<int (ns::C::*)(int) const&>::Inner", true},
      {"ns::Holder<(ns::E)1>::Inner", true},
  };
  for (const auto& [name, named] : names) {
    EXPECT_EQ(TypeKey::fromName(name).qualifiedName.has_value(), named) << name;
  }
}

TEST(DIContainerTest, scopeTableFollowsDefaultsAndExplicitChoices) {
  struct Row {
    const char* name;
    bool single;
    std::optional<ScopeType> scope;
    bool sharedAcrossResolutions;
  };
  const std::vector<Row> rows = {
      {"register defaults to Graph", false, std::nullopt, false},
      {"registerSingle defaults to Singleton", true, std::nullopt, true},
      {"explicit Singleton wins in register", false, ScopeType::Singleton, true},
      {"explicit Graph wins in registerSingle", true, ScopeType::Graph, false},
      {"Cached keeps the instance", false, ScopeType::Cached, true},
  };
  // Each row uses a fresh container and counter, so no instance kept by one row can leak into the
  // next.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DIContainer container;
    int calls = 0;
    if (row.single) {
      container.registerSingle<Component>(counting(calls), row.scope);
    } else {
      container.register_<Component>(counting(calls), row.scope);
    }
    auto first = container.resolve<Component>();
    auto second = container.resolve<Component>();
    ASSERT_TRUE(first && second);
    // Shared rows make one instance for both resolutions and call the factory once; the other rows
    // call it once per resolution, so twice.
    EXPECT_EQ(first == second, row.sharedAcrossResolutions);
    EXPECT_EQ(calls, row.sharedAcrossResolutions ? 1 : 2);
  }
}

TEST(DIContainerTest, unregisteredAndUnnamedTypesResolveToNothing) {
  DIContainer container;
  EXPECT_EQ(container.resolve<Component>(), nullptr);
  int calls = 0;
  // A type without a qualified name is never resolved: its factory stays uncalled and resolve
  // gives null.
  container.registerSingle<Hidden>([&] {
    ++calls;
    return std::make_shared<Hidden>();
  });
  EXPECT_EQ(container.resolve<Hidden>(), nullptr);
  EXPECT_EQ(calls, 0);
}

TEST(DIContainerTest, reRegistrationKeepsAnExistingSingletonAndUsesTheNewScopeOtherwise) {
  DIContainer container;
  int firstCalls = 0, secondCalls = 0;
  container.registerSingle<Component>(counting(firstCalls));
  auto kept = container.resolve<Component>();
  // The second registerSingle leaves the instance already kept for the type in place, and its
  // factory is never called.
  container.registerSingle<Component>(counting(secondCalls));
  EXPECT_EQ(container.resolve<Component>(), kept);
  EXPECT_EQ(secondCalls, 0);

  // Graph does not look at the singleton kept under the name: the new factory runs every time.
  container.register_<Component>(counting(secondCalls));
  EXPECT_NE(container.resolve<Component>(), kept);
  EXPECT_NE(container.resolve<Component>(), kept);
  EXPECT_EQ(secondCalls, 2);
}

TEST(DIContainerTest, factoriesReturningNothing) {
  struct Row {
    ScopeType scope;
    int callsAfterTwoResolutions;
  };
  // Only Singleton remembers a null result and skips the factory on the second resolution; Cached,
  // Graph and Weak call it again each time.
  for (const Row& row : {Row{ScopeType::Singleton, 1}, Row{ScopeType::Cached, 2},
                         Row{ScopeType::Graph, 2}, Row{ScopeType::Weak, 2}}) {
    SCOPED_TRACE(std::string(kestrune::name(row.scope)));
    DIContainer container;
    int calls = 0;
    container.register_<Component>(
        [&]() -> std::shared_ptr<Component> {
          ++calls;
          return nullptr;
        },
        row.scope);
    EXPECT_EQ(container.resolve<Component>(), nullptr);
    EXPECT_EQ(container.resolve<Component>(), nullptr);
    EXPECT_EQ(calls, row.callsAfterTwoResolutions);
  }
}

TEST(DIContainerTest, graphSharesWithinOneOutermostResolutionOnly) {
  DIContainer container;
  int calls = 0;
  container.register_<Component>(counting(calls));
  // Other's factory resolves Component twice inside one outermost resolution, so the Graph scope
  // hands it one instance for both fields.
  container.register_<Other>([&] {
    return std::make_shared<Other>(
        Other{container.resolve<Component>(), container.resolve<Component>()});
  });
  container.register_<Outer>(
      [&] { return std::make_shared<Outer>(Outer{container.resolve<Other>()}); });

  auto one = container.resolve<Outer>();
  auto two = container.resolve<Outer>();
  EXPECT_EQ(one->other->first, one->other->second);
  EXPECT_NE(one->other->first, two->other->first);
  // One Component is made per outermost resolve of Outer: two resolves give two calls, not four.
  EXPECT_EQ(calls, 2);
  // Depth 0 and an empty graphScope show the graph was torn down once the outermost resolution
  // finished.
  auto& graph = container.resolver().scopeHolder().graphScope;
  EXPECT_EQ(graph.depth(), 0);
  EXPECT_TRUE(graph.empty());
}

TEST(DIContainerTest, factoryFailurePassesOutAndLeavesGraphBalanced) {
  DIContainer container;
  bool fail = true;
  int calls = 0;
  container.register_<Component>([&]() -> std::shared_ptr<Component> {
    // The throw happens in the first nested Component resolution, two levels below the Outer
    // singleton.
    if (fail) throw std::runtime_error("factory failed");
    return std::make_shared<Component>(Component{++calls});
  });
  container.register_<Other>([&] {
    auto first = container.resolve<Component>();
    return std::make_shared<Other>(Other{first, container.resolve<Component>()});
  });
  container.registerSingle<Outer>(
      [&] { return std::make_shared<Outer>(Outer{container.resolve<Other>()}); });

  EXPECT_THROW(container.resolve<Outer>(), std::runtime_error);
  auto& graph = container.resolver().scopeHolder().graphScope;
  // The graph is unwound on the exception path too, so the next resolution starts from a fresh
  // graph.
  EXPECT_EQ(graph.depth(), 0);
  EXPECT_TRUE(graph.empty());

  // Nothing was kept for the failed singleton: the next resolution makes it.
  fail = false;
  auto outer = container.resolve<Outer>();
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->other->first, outer->other->second);
  // After the successful resolution the Singleton is kept, so a third resolve returns the same
  // Outer.
  EXPECT_EQ(container.resolve<Outer>(), outer);
}

TEST(DIContainerTest, weakScopeSharesWhileAnOwnerLivesAndRemakesAfter) {
  DIContainer container;
  int calls = 0;
  container.register_<Component>(counting(calls), ScopeType::Weak);
  auto held = container.resolve<Component>();
  EXPECT_EQ(container.resolve<Component>(), held);
  const int firstId = held->id;
  // Releasing the only outside owner lets the Weak scope lose the instance, so the next resolution
  // calls the factory again and the new id is 2.
  held.reset();
  auto remade = container.resolve<Component>();
  EXPECT_NE(remade->id, firstId);
  EXPECT_EQ(calls, 2);
}

TEST(DIContainerTest, twoThreadsResolvingOneSingletonGetOneInstance) {
  for (int round = 0; round < 20; ++round) {
    DIContainer container;
    std::atomic<int> calls{0};
    container.registerSingle<Component>([&] {
      ++calls;
      // yield widens the window in which the second thread could also enter the factory; a single
      // call shows the singleton is made once under contention.
      std::this_thread::yield();
      return std::make_shared<Component>();
    });
    std::shared_ptr<Component> a, b;
    std::atomic<bool> go{false};
    // Both threads spin on go so they start resolving as close together as possible; 20 rounds
    // repeat the race.
    std::thread first([&] {
      while (!go) {
      }
      a = container.resolve<Component>();
    });
    std::thread second([&] {
      while (!go) {
      }
      b = container.resolve<Component>();
    });
    go = true;
    first.join();
    second.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(calls.load(), 1);
  }
}

TEST(DIContainerTest, byClassNameFormsTakeOnlyTheKitsExportedClasses) {
  DIContainer container;
  int calls = 0;
  auto factory = [&]() -> Instance {
    ++calls;
    return std::make_shared<int>(1);
  };
  // An absent name and a name the kit does not export are ignored: resolving them gives null and
  // the factory never runs.
  container.register_(std::optional<std::string>{}, std::nullopt, factory);
  container.register_(std::optional<std::string>{"NotAKitClass"}, std::nullopt, factory);
  EXPECT_EQ(container.resolve(std::optional<std::string>{}), nullptr);
  EXPECT_EQ(container.resolve(std::optional<std::string>{"NotAKitClass"}), nullptr);
  EXPECT_EQ(calls, 0);

  container.register_(std::optional<std::string>{"KRSDKKROptions"}, ScopeType::Singleton, factory);
  auto made = container.resolve(std::optional<std::string>{"KRSDKKROptions"});
  EXPECT_NE(made, nullptr);
  // createType turns the exported class name into a type key, and resolving by that key reaches
  // the same Singleton, so the factory ran only once.
  EXPECT_EQ(container.resolve(*kestrune::createType("KRSDKKROptions")), made);
  EXPECT_EQ(calls, 1);
}

TEST(ServiceLocatorRecordsTest, textFormsAndEquality) {
  kestrune::Reference empty{nullptr, kestrune::DISingletonFactory::make(nullptr)};
  const std::string text = empty.toString();
  // Only the prefix and the closing parenthesis of the text are fixed, so only those are checked.
  EXPECT_EQ(text.rfind("Reference(current=null, initor=Function0@", 0), 0U) << text;
  EXPECT_EQ(text.back(), ')');
  EXPECT_EQ(empty, empty);
  // A Reference equals itself, but two References built alike with separately made factories do
  // not compare equal.
  EXPECT_NE(empty, (kestrune::Reference{nullptr, kestrune::DISingletonFactory::make(nullptr)}));

  auto instance = std::make_shared<int>(3);
  kestrune::BoxWeak a(instance), b(instance);
  // Two BoxWeak values holding the same instance compare equal and hash alike.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(a.toString().rfind("BoxWeak(value=WeakReference@", 0), 0U);

  kestrune::UnRegisteredDependencyException missing("Logger could not be resolved!");
  EXPECT_STREQ(missing.what(), "Logger could not be resolved!");
  // An exception built from a message alone has no cause.
  EXPECT_EQ(missing.cause(), nullptr);
}

TEST(DIContainerTest, graphResolutionsFromSeveralThreadsStayApart) {
  DIContainer container;
  std::atomic<int> calls{0};
  container.register_<Component>([&] { return std::make_shared<Component>(Component{++calls}); });
  container.register_<Other>([&] {
    return std::make_shared<Other>(
        Other{container.resolve<Component>(), container.resolve<Component>()});
  });
  std::vector<std::thread> threads;
  std::atomic<int> shared{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // Each thread's nested resolutions see only their own graph: both fields of every Other
        // share one Component even while four threads resolve at once.
        auto other = container.resolve<Other>();
        if (other->first == other->second) ++shared;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.load(), 800);
  // 4 threads times 200 resolutions gives 800 Others, each built with exactly one Component, so
  // 800 calls.
  EXPECT_EQ(calls.load(), 800);
  EXPECT_TRUE(container.resolver().scopeHolder().graphScope.empty());
}
