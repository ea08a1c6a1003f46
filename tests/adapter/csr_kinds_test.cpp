// The register-access and NAND-module kinds: creators that answer 15, iterations that find
// nothing and keep or drop the caller's variable as their rule says, classes that never
// reach the driver, the shutdown entry of the register-access device kind, and the schemas
// of the kinds of this unit against the catalogue.
#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <vector>

#include "zarn/core/catalogue.hpp"
#include "zarn/handles/csr_adapter_handle.hpp"
#include "zarn/handles/csr_kiv_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"
#include "zarn/handles/nand_module_handle.hpp"
#include "zcdsim_fixture.hpp"

namespace {

class CsrKinds : public zcdsim::test::SimTest {};

TEST_F(CsrKinds, CreatorsAnswerNotSupported) {
    zarn_handle_t *device = nullptr;
    ASSERT_EQ(zarn_kiv_create_by_index(0, &device, nullptr), 0u);
    using create_fn = qim_error_code_t (*)(zarn_handle_t *, zarn_handle_t **, qim_error_t *);
    // The lambdas give the two creators that take an address the signature of the two that take a
    // handle, so one loop can call them. The device the loop passes is valid, which shows that the
    // refusal does not come from the source.
    const struct {
        const char *name;
        create_fn create;
    } creators[] = {
        {"by pci address text",
         [](zarn_handle_t *, zarn_handle_t **o, qim_error_t *e) {
             return zarn_csr_kiv_create_by_pci_addr_str("0000:01:00.0", o, e);
         }},
        {"by pci address",
         [](zarn_handle_t *, zarn_handle_t **o, qim_error_t *e) {
             return zarn_csr_kiv_create_by_pci_addr(0, 1, 0, 0, o, e);
         }},
        {"by copy", zarn_csr_kiv_create_by_copy},
        {"adapter", zarn_csr_adapter_create},
    };
    // Cleared after the device is made, so that the empty call list below speaks of the creators
    // alone.
    clear_log();
    for (const auto &c : creators) {
        zarn_handle_t *out = device;  // any value: it becomes null
        qim_error_t err;
        EXPECT_EQ(c.create(device, &out, &err), 15u) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        EXPECT_STREQ(err.message, "Not supported on current OS.") << c.name;
    }
    EXPECT_TRUE(calls().empty());
    zarn_destroy(&device, nullptr);
}

TEST_F(CsrKinds, IterationFindsNothingAndKeepsForeignHandles) {
    zarn_handle_t *device = nullptr;
    ASSERT_EQ(zarn_kiv_create_by_index(0, &device, nullptr), 0u);
    zarn_handle_t *adapter = nullptr;
    ASSERT_EQ(zarn_adapter_create(device, &adapter, nullptr), 0u);
    clear_log();

    zarn_handle_t *cursor = nullptr;
    qim_error_t err;
    EXPECT_FALSE(zarn_csr_kiv_iterate(&cursor, true, &err));
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(err.code, 0u);

    // An adapter in the variable is a handle of a foreign kind: the variable becomes null even
    // with the release argument true, but the adapter itself stays alive.
    cursor = adapter;
    EXPECT_FALSE(zarn_csr_kiv_iterate(&cursor, true, &err));
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(err.code, 0u);
    // Checked before the serial number is read, since that reading may send requests of its own.
    EXPECT_TRUE(calls().empty());
    // The adapter was not destroyed.
    EXPECT_STREQ(zarn_serial_number(adapter, nullptr), "AD1411Z0001");
    zarn_destroy(&adapter, nullptr);
    zarn_destroy(&device, nullptr);
}

TEST_F(CsrKinds, ShutdownEntryRunsOnceAndIsAddedAgain) {
    // Brings the registration to a known state, because an earlier test in the process may already
    // have iterated.
    zarn_fini();
    EXPECT_FALSE(zarn::csr_kiv_fini_registered());
    zarn_handle_t *cursor = nullptr;
    // The first iteration registers the entry and the second finds it there; one zarn_fini then
    // clears it, after which an iteration registers it anew.
    zarn_csr_kiv_iterate(&cursor, false, nullptr);
    EXPECT_TRUE(zarn::csr_kiv_fini_registered());
    zarn_csr_kiv_iterate(&cursor, false, nullptr);
    zarn_fini();
    EXPECT_FALSE(zarn::csr_kiv_fini_registered());
    zarn_csr_kiv_iterate(&cursor, false, nullptr);
    EXPECT_TRUE(zarn::csr_kiv_fini_registered());
}

TEST_F(CsrKinds, ClassesNeverReachTheDriver) {
    // The handles below are made with new and not through a creator, so their schemas have to be
    // built by hand first.
    ASSERT_TRUE(zarn::csr_kiv_build_schema());
    ASSERT_TRUE(zarn::csr_adapter_build_schema());
    ASSERT_TRUE(zarn::nand_module_build_schema());
    ASSERT_TRUE(zarn::csr_nand_module_build_schema());
    zarn_handle_t *device = nullptr;
    ASSERT_EQ(zarn_kiv_create_by_index(0, &device, nullptr), 0u);
    clear_log();

    auto *csr_kiv = new zarn::csr_kiv_handle(7);
    auto *csr_adapter = new zarn::csr_adapter_handle(zarn::handle_from_opaque(device));
    auto *nand = new zarn::nand_module_handle;
    auto *csr_nand = new zarn::csr_nand_module_handle;
    // The constructor was given a plain device handle, which is not kept as the parent of a
    // register-access adapter.
    EXPECT_EQ(csr_adapter->parent(), nullptr);
    EXPECT_EQ(csr_kiv->register_context(), nullptr);
    EXPECT_EQ(csr_kiv->device_locator(), nullptr);

    const struct {
        zarn::handle_base *handle;
        std::uint64_t type;
        const char *name;
        // load is the code of a failing attribute load and open that of zarn_open. The NAND kinds
        // differ in them, 18 against 20, while the register-access kinds give 15 for both.
        qim_error_code_t load;
        qim_error_code_t open;
    } kinds[] = {
        {csr_kiv, 3, "csr_kiv", 15, 15},
        {csr_adapter, 2, "csr_adapter", 15, 15},
        {nand, 19, "nand_module", 18, 20},
        {csr_nand, 4, "csr_nand_module", 18, 20},
    };
    for (const auto &k : kinds) {
        zarn_handle_t *h = zarn::to_opaque(k.handle);
        qim_error_t err;
        EXPECT_EQ(k.handle->type_id(), k.type) << k.name;
        EXPECT_STREQ(k.handle->type_name(), k.name);
        EXPECT_EQ(zarn_open(h, &err), k.open) << k.name;
        EXPECT_FALSE(zarn_is_handle_open(h, nullptr)) << k.name;
        // Every kind carries serial_number; reading it only tries the kind's load.
        EXPECT_FALSE(zarn_has_serial_number(h, &err)) << k.name;
        EXPECT_EQ(err.code, k.load) << k.name;
        EXPECT_FALSE(k.handle->group_loaded(1)) << k.name;  // no status recorded
        EXPECT_EQ(zarn_compare_csr_kiv(h, h), 0);
    }
    EXPECT_EQ(csr_adapter->close(nullptr), 0u);  // not open: nothing to do
    EXPECT_TRUE(calls().empty());
    for (const auto &k : kinds) {
        zarn_handle_t *h = zarn::to_opaque(k.handle);
        // zarn_destroy frees the objects allocated above; csr_kiv and the other raw pointers must
        // not be used after this loop.
        EXPECT_EQ(zarn_destroy(&h, nullptr), 0u);
    }
    EXPECT_TRUE(calls().empty());
    zarn_destroy(&device, nullptr);
}

// The schema of each kind of this unit carries exactly the attributes the catalogue gives
// the kind, in the number of groups its table has.
TEST(UnitSchemas, AgreeWithTheCatalogue) {
    const struct {
        std::uint32_t type;
        const zarn::type_schema &(*schema)();
        bool (*build)();
        std::uint16_t groups;
        std::size_t attributes;
    } kinds[] = {
        {ZARN_HANDLE_TYPE_VSU, zarn::vsu_block::schema, zarn::vsu_build_schema, 7, 12},
        {ZARN_HANDLE_TYPE_ADAPTER, zarn::adapter_block::schema, zarn::adapter_build_schema, 6, 52},
        {ZARN_HANDLE_TYPE_CSR_ADAPTER, zarn::csr_adapter_block::schema,
         zarn::csr_adapter_build_schema, 5, 49},
        {ZARN_HANDLE_TYPE_CSR_KIV, zarn::csr_kiv_block::schema, zarn::csr_kiv_build_schema, 14,
         124},
        {ZARN_HANDLE_TYPE_NAND_MODULE, zarn::nand_module_block::schema,
         zarn::nand_module_build_schema, 1, 9},
        {ZARN_HANDLE_TYPE_CSR_NAND_MODULE, zarn::csr_nand_module_block::schema,
         zarn::csr_nand_module_build_schema, 1, 9},
    };
    for (const auto &k : kinds) {
        // The build comes first because the schema is read from what it fills in.
        ASSERT_TRUE(k.build());
        const zarn::type_schema &schema = k.schema();
        EXPECT_EQ(schema.group_count, k.groups) << k.type;
        std::size_t carried = 0;
        // Ids start at 1, and a group number of 0 marks an attribute outside the schema. The
        // comparison finds the id that differs; the total also shows a change made in the
        // catalogue and the schema alike, such as a VSU that no longer has 12 attributes.
        for (std::uint32_t id = 1; id < zarn::catalogue_size; ++id) {
            const bool in_schema = schema.group_of[id] != 0;
            carried += in_schema ? 1 : 0;
            EXPECT_EQ(in_schema, zarn::kind_carries_field(k.type, id)) << k.type << " id " << id;
        }
        EXPECT_EQ(carried, k.attributes) << k.type;
    }
}

}  // namespace

namespace {

// The register-access device with an open that succeeds, to reach the loaders that stand
// behind it (this platform's open always refuses).
class openable_csr_kiv : public zarn::csr_kiv_handle {
  public:
    // Succeeds without opening anything: the loaders run, yet device_locator stays null, so what
    // they need from the card still fails.
    qim_error_code_t open(qim_error_t *) override { return 0; }
    qim_error_code_t close(qim_error_t *) override { return 0; }
};

TEST(CsrKivLoaders, DerivedGroupsBehindTheOpen) {
    ASSERT_TRUE(zarn::csr_kiv_build_schema());
    const struct {
        const char *name;
        std::uint64_t compatibility;
        bool fatal;
        // Expected masks: 2 + 512 = 514 for an incompatible link together with fatal errors,
        // warning 4 for compatibility 1, and nothing for compatibility 2.
        std::uint64_t errors, warnings;
    } cases[] = {
        {"incompatible link with fatal errors", 0, true, 2 + 512, 0},
        {"suboptimal link", 1, false, 0, 4},
        {"fine link", 2, false, 0, 0},
    };
    for (const auto &c : cases) {
        openable_csr_kiv h;
        h.write_u64_value(ZARN_FIELD_PCIE_BANDWIDTH_COMPATIBILITY, c.compatibility);
        h.write_bool_value(ZARN_FIELD_HAS_PCIE_FATAL_ERRORS, c.fatal ? 1 : 0);
        // Marks the two values written above as the group's loaded data, so that the errors and
        // warnings are derived from them without a card.
        h.set_group_loaded(zarn::csr_kiv_group_pcie, true);
        std::uint64_t value = 0;
        EXPECT_EQ(h.ensure_attribute_loaded(ZARN_FIELD_CURRENT_ERRORS, nullptr), 0u) << c.name;
        ASSERT_TRUE(h.read_u64_value(ZARN_FIELD_CURRENT_ERRORS, &value));
        EXPECT_EQ(value, c.errors) << c.name;
        EXPECT_EQ(h.ensure_attribute_loaded(ZARN_FIELD_CURRENT_WARNINGS, nullptr), 0u);
        ASSERT_TRUE(h.read_u64_value(ZARN_FIELD_CURRENT_WARNINGS, &value));
        EXPECT_EQ(value, c.warnings) << c.name;
    }
    // The groups that need the card record 15; the PCI location group has no loader.
    openable_csr_kiv h;
    qim_error_t err;
    // The open succeeded here, so the failure is recorded as the group's status, unlike the kinds
    // whose open refuses, where no status is kept.
    EXPECT_EQ(h.ensure_attribute_loaded(ZARN_FIELD_SERIAL_NUMBER, &err), 15u);
    EXPECT_TRUE(h.group_loaded(zarn::csr_kiv_group_identification));
    EXPECT_EQ(h.ensure_attribute_loaded(ZARN_FIELD_PCI_ADDR, &err), 0u);
    // Without a loader the request answers 0 and the group stays unloaded, so a 0 does not prove
    // that a value is there.
    EXPECT_FALSE(h.group_loaded(zarn::csr_kiv_group_pci_location));
    EXPECT_EQ(h.device_locator(), nullptr);
}

class SchemaLifetime : public zcdsim::test::SimTest {};

// After zarn_fini the kinds' accessors answer as if no schema existed, until the kind's next
// creation builds it again.
TEST_F(SchemaLifetime, AccessorsAnswer20AfterShutdownUntilTheNextCreation) {
    zarn_handle_t *device = nullptr;
    ASSERT_EQ(zarn_kiv_create_by_index(0, &device, nullptr), 0u);
    zarn_handle_t *adapter = nullptr, *vsu = nullptr;
    ASSERT_EQ(zarn_adapter_create(device, &adapter, nullptr), 0u);
    ASSERT_EQ(zarn_vsu_create_by_numeric_id(device, 1, &vsu, nullptr), 0u);
    qim_error_t err;
    ASSERT_TRUE(zarn_has_power_limit_watts(adapter, &err));
    // Kept to compare with the same handle's answer after the schema is rebuilt.
    const float limit = zarn_power_limit_watts(adapter, &err);
    EXPECT_GT(limit, 0.0f);
    EXPECT_TRUE(zarn_has_numeric_id(vsu, &err));

    zarn_fini();
    EXPECT_FLOAT_EQ(zarn_power_limit_watts(adapter, &err), 0.0f);
    EXPECT_EQ(err.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_FALSE(zarn_has_numeric_id(vsu, &err));
    EXPECT_EQ(err.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    // The setter reports 17 here where the getter and the availability test above report 20.
    EXPECT_EQ(zarn_set_vsu_state(vsu, 0, &err), 17u);

    zarn_handle_t *again = nullptr;
    // A new adapter rebuilds the schema of its whole kind, so the older handle answers again with
    // the same limit.
    ASSERT_EQ(zarn_adapter_create(device, &again, nullptr), 0u);
    EXPECT_FLOAT_EQ(zarn_power_limit_watts(adapter, &err), limit);
    // For the VSU kind this call is enough to build the schema; no new VSU handle is needed.
    EXPECT_EQ(zarn_vsu_set_gather_os_storage_fields(true, &err), 0u);
    EXPECT_EQ(zarn_numeric_id(vsu, &err), 1u);
    // The adapters and the VSU go before the device they were made from; h is a copy, so the outer
    // variables keep their old values.
    for (zarn_handle_t *h : {again, adapter, vsu, device}) {
        zarn_destroy(&h, nullptr);
    }
}

}  // namespace
