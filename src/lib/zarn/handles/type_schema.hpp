/*
 * type_schema: which attribute group loads each attribute of one handle kind.
 *
 * Two flat tables, so that every lookup is one bounds test and one array read:
 *   group_of[id]   for every attribute id 0..420: its group on this kind, 0 = not carried
 *                  (entry 0 is always 0);
 *   members[g]     for g = 1..group_count: the ids whose group_of is g, ascending, ended by
 *                  0 (a group without attributes holds only the 0); members[0] is null.
 * The tables are built from the kind's rows and always agree with each other.
 *
 * A schema is process-wide, built on first use and freed at shutdown (kind_block.hpp).
 */
#ifndef ZARN_HANDLES_TYPE_SCHEMA_HPP
#define ZARN_HANDLES_TYPE_SCHEMA_HPP

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarn {

// One row of a kind's schema table: attribute id -> its attribute group (1 and up).
struct schema_row {
    std::uint32_t id;
    std::uint16_t group;
};

struct type_schema {
    bool built = false;
    std::uint16_t *group_of = nullptr;
    std::uint32_t **members = nullptr;
    std::uint16_t group_count = 0;
};

// Allocates `bytes` bytes, or answers null. The schema's memory comes from here and goes
// back with std::free, so a test can make any one allocation fail.
using schema_allocator = void *(*)(std::size_t bytes);

// Builds both tables from `rows` (rows with id 0, an id outside the catalogue or group 0
// are ignored; a later row for the same id wins). Does nothing and answers true when the
// schema is already built. When an allocation fails, everything allocated so far is freed,
// both tables stay null, the flag stays false and the answer is false.
bool build_type_schema(type_schema &schema, std::span<const schema_row> rows,
                       schema_allocator allocate);
bool build_type_schema(type_schema &schema, std::span<const schema_row> rows);

// Frees both tables and clears the flag; nothing happens when the schema is not built.
void free_type_schema(type_schema &schema);

// The id's group when the schema is built and carries the id; otherwise 0.
std::uint16_t schema_group_of(const type_schema &schema, std::uint32_t id);

}  // namespace zarn

#endif
