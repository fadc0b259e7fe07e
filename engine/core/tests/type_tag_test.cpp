/*
 * Checks that a downcast compares the object's own type tag with that of the wanted type: a match
 * gives back the same pointer, while another type or a null pointer gives null.
 */
#include "engine/core/type_tag.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

struct Book : Typed {
  TypeTag type_tag() const override { return TypeTag::of<Book>(); }
};
struct OtherBook : Typed {
  TypeTag type_tag() const override { return TypeTag::of<OtherBook>(); }
};

TEST(TypeTag, DowncastChecksTheConcreteType) {
  Book book;
  OtherBook other;
  Typed* a = &book;
  Typed* b = &other;
  EXPECT_EQ(downcast<Book>(a), &book);
  EXPECT_EQ(downcast<Book>(b), nullptr);
  EXPECT_EQ(downcast<Book>(static_cast<Typed*>(nullptr)), nullptr);
  EXPECT_FALSE(TypeTag::of<Book>() == TypeTag::of<OtherBook>());
}

}  // namespace
}  // namespace telso
