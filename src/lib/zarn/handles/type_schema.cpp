// Building, freeing and reading the type schema tables.
#include "zarn/handles/type_schema.hpp"

#include <cstdlib>
#include <cstring>

#include "zarn/core/catalogue.hpp"

namespace zarn {

namespace {

void *allocate_with_malloc(std::size_t bytes) {
    return std::malloc(bytes);
}

// Frees whatever the tables hold (lists of groups 1..group_count may be partly allocated;
// the table starts zeroed, so missing lists are null) and resets the schema to not built.
void release_tables(type_schema &schema) {
    if (schema.members != nullptr) {
        for (std::uint32_t g = 1; g <= schema.group_count; ++g) {
            std::free(schema.members[g]);
        }
    }
    std::free(schema.members);
    std::free(schema.group_of);
    schema.members = nullptr;
    schema.group_of = nullptr;
    schema.group_count = 0;
    schema.built = false;
}

}  // namespace

bool build_type_schema(type_schema &schema, std::span<const schema_row> rows) {
    return build_type_schema(schema, rows, &allocate_with_malloc);
}

bool build_type_schema(type_schema &schema, std::span<const schema_row> rows,
                       schema_allocator allocate) {
    if (schema.built) {
        return true;
    }
    schema.group_of =
        static_cast<std::uint16_t *>(allocate(catalogue_size * sizeof(std::uint16_t)));
    if (schema.group_of == nullptr) {
        release_tables(schema);
        return false;
    }
    std::memset(schema.group_of, 0, catalogue_size * sizeof(std::uint16_t));
    std::uint16_t highest = 0;
    for (const schema_row &row : rows) {
        if (row.id == 0 || row.id >= catalogue_size || row.group == 0) {
            continue;
        }
        schema.group_of[row.id] = row.group;
    }
    for (std::uint32_t id = 1; id < catalogue_size; ++id) {
        if (schema.group_of[id] > highest) {
            highest = schema.group_of[id];
        }
    }

    const std::size_t list_count = std::size_t{highest} + 1;
    schema.members = static_cast<std::uint32_t **>(allocate(list_count * sizeof(std::uint32_t *)));
    if (schema.members == nullptr) {
        release_tables(schema);
        return false;
    }
    std::memset(schema.members, 0, list_count * sizeof(std::uint32_t *));
    schema.group_count = highest;

    // Count first, so every list is allocated at its final size; the ids are then filled
    // in ascending order by walking the group_of table once.
    std::uint32_t *counts =
        static_cast<std::uint32_t *>(allocate(list_count * sizeof(std::uint32_t)));
    if (counts == nullptr) {
        release_tables(schema);
        return false;
    }
    std::memset(counts, 0, list_count * sizeof(std::uint32_t));
    for (std::uint32_t id = 1; id < catalogue_size; ++id) {
        ++counts[schema.group_of[id]];
    }
    for (std::uint32_t g = 1; g <= highest; ++g) {
        schema.members[g] =
            static_cast<std::uint32_t *>(allocate((counts[g] + 1) * sizeof(std::uint32_t)));
        if (schema.members[g] == nullptr) {
            std::free(counts);
            release_tables(schema);
            return false;
        }
        counts[g] = 0;  // reused as the fill position
    }
    for (std::uint32_t id = 1; id < catalogue_size; ++id) {
        std::uint16_t g = schema.group_of[id];
        if (g != 0) {
            schema.members[g][counts[g]++] = id;
        }
    }
    for (std::uint32_t g = 1; g <= highest; ++g) {
        schema.members[g][counts[g]] = 0;
    }
    std::free(counts);
    schema.built = true;
    return true;
}

void free_type_schema(type_schema &schema) {
    if (schema.built) {
        release_tables(schema);
    }
}

std::uint16_t schema_group_of(const type_schema &schema, std::uint32_t id) {
    if (!schema.built || id >= catalogue_size) {
        return 0;
    }
    return schema.group_of[id];
}

}  // namespace zarn
