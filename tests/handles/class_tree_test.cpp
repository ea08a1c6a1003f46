// The one virtual slot order of the handle class tree. Code built against these classes
// (the kinds, the operation framework) relies on it, so it is checked slot by slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "zarn/handles/access_handle.hpp"
#include "zarn/handles/cachable_handle.hpp"
#include "zarn/handles/handle_base.hpp"

namespace zarn {
namespace {

// The vtable slot of a virtual member function: the Itanium C++ ABI represents a pointer to
// a virtual member as 1 + the slot's byte offset in the vtable.
template <typename F>
std::uintptr_t slot_of(F member) {
    static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t raw[2];
    std::memcpy(raw, &member, sizeof raw);
    EXPECT_EQ(raw[0] % sizeof(void *), 1u) << "not a virtual member";
    return (raw[0] - 1) / sizeof(void *);
}

TEST(ClassTree, VirtualSlotsFollowTheOneOrder) {
    // Slots 0 and 1 are the two destructor entries of the root.
    EXPECT_EQ(slot_of(&handle_identity::type_id), 2u);
    EXPECT_EQ(slot_of(&openable_handle::open), 3u);
    EXPECT_EQ(slot_of(&openable_handle::close), 4u);
    EXPECT_EQ(slot_of(&openable_handle::is_open), 5u);
    EXPECT_EQ(slot_of(&handle_base::set_bool_attribute), 6u);
    EXPECT_EQ(slot_of(&handle_base::set_u16_attribute), 7u);
    EXPECT_EQ(slot_of(&handle_base::set_u32_attribute), 8u);
    EXPECT_EQ(slot_of(&handle_base::set_s64_attribute), 9u);
    EXPECT_EQ(slot_of(&handle_base::set_u64_attribute), 10u);
    EXPECT_EQ(slot_of(&handle_base::set_string_attribute), 11u);
    EXPECT_EQ(slot_of(&handle_base::set_float_attribute), 12u);
    EXPECT_EQ(slot_of(&handle_base::load_attribute_group), 13u);
    EXPECT_EQ(slot_of(&handle_base::ensure_attribute_loaded), 14u);
    EXPECT_EQ(slot_of(&handle_base::type_name), 15u);
    EXPECT_EQ(slot_of(&handle_base::check_attribute_available), 16u);
    EXPECT_EQ(slot_of(&handle_base::attribute_group_of), 17u);
    EXPECT_EQ(slot_of(&handle_base::set_internal_access), 18u);
    EXPECT_EQ(slot_of(&handle_base::internal_access), 19u);
    EXPECT_EQ(slot_of(&cachable_handle::clear_cache), 20u);
    EXPECT_EQ(slot_of(&access_handle::persistent_paths), 21u);
}

}  // namespace
}  // namespace zarn
