/*
 * The per-kind block: one kind's type schema and its six internal functions, written once
 * as a template and instantiated for every kind.
 *
 *   check_handle(h, e)            kind check for the getter and setter cores: zeroes the
 *                                 record, 1 for a null handle, 20 for another type id
 *   check_attribute(h, id, e)     20 when the kind's schema does not carry the id (also
 *                                 while the schema is not built), 17 "<catalogue name> is
 *                                 not available." for a refused restricted attribute, else
 *                                 0 with the record untouched
 *   attribute_group(id, g, e)     the schema lookup behind the class's attribute_group_of
 *   invalidate_group(h, g, e)     drops one group's values (texts emptied, entries kept)
 *                                 and its status, so the next access loads it again
 *   build_schema()                builds the schema once and registers free_schema as a
 *                                 fini callback; false when memory runs out
 *   free_schema()                 frees it; the next build builds and registers again
 *
 * A kind's exported create, iterate and kind-operation functions call build_schema right
 * after zeroing the record (false -> error 6); getters, availability tests, setters and
 * compares do not, so after zarn_fini a surviving handle answers 20 until the kind is
 * created or iterated again.
 *
 * Traits give the block its kind:
 *   struct traits {
 *       static constexpr std::uint64_t type_id = ...;           // the kind's type id
 *       static std::span<const schema_row> rows();               // the kind's schema table
 *   };
 * The real kinds use kind_traits<ZARN_HANDLE_TYPE_<KIND>> (kind_blocks.hpp); tests may
 * instantiate the block with traits of their own.
 *
 * Nothing here takes a lock: schemas are built by a client's first creations, before
 * concurrent use, and freed by zarn_fini while nothing runs.
 */
#ifndef ZARN_HANDLES_KIND_BLOCK_HPP
#define ZARN_HANDLES_KIND_BLOCK_HPP

#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstdint>

#include "zarn/core/error.hpp"
#include "zarn/handles/fini_registry.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/type_schema.hpp"
#include "zarn/handles/typed_access.hpp"

namespace zarn {

template <typename Traits>
class kind_block {
  public:
    static qim_error_code_t check_handle(zarn_handle_t *handle, qim_error_t *err) {
        clear_error_record(err);
        handle_base *base = handle_from_opaque(handle);
        if (base == nullptr) {
            return set_error_plain(err::invalid_handle, err);
        }
        if (base->type_id() != Traits::type_id) {
            return set_error_plain(err::method_not_supported, err);
        }
        return 0;
    }

    static qim_error_code_t check_attribute(zarn_handle_t *handle, std::uint32_t id,
                                            qim_error_t *err) {
        if (schema_group_of(schema_, id) == 0) {
            return set_error_plain(err::method_not_supported, err);
        }
        if (restricted_refused(*handle_from_opaque(handle), id)) {
            return set_error_formatted(err::not_available, err, attribute_catalogue_name(id));
        }
        return 0;
    }

    static qim_error_code_t attribute_group(std::uint32_t id, std::uint16_t *group,
                                            qim_error_t *err) {
        std::uint16_t found = schema_group_of(schema_, id);
        if (found == 0) {
            return set_error_plain(err::method_not_supported, err);
        }
        *group = found;
        return 0;
    }

    static qim_error_code_t invalidate_group(zarn_handle_t *handle, std::uint16_t group,
                                             qim_error_t *err) {
        handle_base *base = handle_from_opaque(handle);
        if (base == nullptr || base->type_id() != Traits::type_id) {
            return set_error_plain(err::invalid_handle, err);
        }
        if (schema_.built && group >= 1 && group <= schema_.group_count) {
            for (const std::uint32_t *id = schema_.members[group]; *id != 0; ++id) {
                base->drop_value(*id);
            }
        }
        base->set_group_loaded(group, false);
        return 0;
    }

    static bool build_schema() {
        if (schema_.built) {
            return true;
        }
        if (!build_type_schema(schema_, Traits::rows())) {
            return false;
        }
        // A schema nobody would free is not kept: the caller reports out of memory.
        if (!add_fini_callback(&kind_block::free_schema)) {
            free_type_schema(schema_);
            return false;
        }
        return true;
    }

    static void free_schema() { free_type_schema(schema_); }

    static const type_schema &schema() { return schema_; }

  private:
    static inline type_schema schema_{};
};

}  // namespace zarn

#endif
