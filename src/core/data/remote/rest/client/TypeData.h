#pragma once

#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace kestrune {

// The declared result type of an endpoint operation, with its type arguments, as the interface
// client hands it to the converter factories.
class TypeData {
 public:
  template <template <class...> class>
  struct Template {};

  template <class T>
  static TypeData of();

  std::type_index type() const noexcept { return type_; }
  // The template the type is made from (Template<Flow> for a Flow<X>), or the type itself.
  std::type_index rawType() const noexcept { return rawType_; }
  const std::vector<TypeData>& arguments() const noexcept { return arguments_; }

  template <template <class...> class C>
  bool isTemplate() const noexcept {
    return rawType_ == std::type_index(typeid(Template<C>));
  }

 private:
  TypeData(std::type_index type, std::type_index rawType, std::vector<TypeData> arguments)
      : type_(type), rawType_(rawType), arguments_(std::move(arguments)) {}

  template <class T>
  struct Of {
    static TypeData get() { return TypeData(typeid(T), typeid(T), {}); }
  };
  template <template <class...> class C, class... A>
  struct Of<C<A...>> {
    static TypeData get() {
      return TypeData(typeid(C<A...>), typeid(Template<C>), {Of<A>::get()...});
    }
  };

  std::type_index type_;
  std::type_index rawType_;
  std::vector<TypeData> arguments_;
};

template <class T>
TypeData TypeData::of() {
  return Of<T>::get();
}

}  // namespace kestrune
