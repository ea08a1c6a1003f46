// The request table against the kernel's own decoding of ioctl numbers: every code must carry
// the type, number, direction and size its row states, and rows that share a code must agree.
#include <linux/ioctl.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "qim/driver/uzcd_request_table.hpp"

namespace {

unsigned kernel_direction(uzcd_dir dir) {
    switch (dir) {
        case uzcd_dir::none:
            return _IOC_NONE;
        case uzcd_dir::write:
            return _IOC_WRITE;
        case uzcd_dir::read:
            return _IOC_READ;
        case uzcd_dir::both:
            return _IOC_READ | _IOC_WRITE;
    }
    return ~0u;
}

class RequestRow : public testing::TestWithParam<uzcd_request_info> {};

TEST_P(RequestRow, CodeDecodesToTheStatedTypeNumberDirectionAndSize) {
    const uzcd_request_info &row = GetParam();
    EXPECT_EQ(_IOC_TYPE(row.code), static_cast<unsigned char>(row.type));
    EXPECT_EQ(_IOC_NR(row.code), row.nr);
    EXPECT_EQ(_IOC_DIR(row.code), kernel_direction(row.dir));
    EXPECT_EQ(_IOC_SIZE(row.code), row.size);
    // The table's own decoder, used by the record checks, must agree with the kernel's.
    EXPECT_EQ(uzcd_ioc_size(row.code), _IOC_SIZE(row.code));
    EXPECT_EQ(static_cast<unsigned>(uzcd_ioc_dir(row.code)), _IOC_DIR(row.code));
    EXPECT_EQ(uzcd_ioc_type(row.code), static_cast<char>(_IOC_TYPE(row.code)));
    EXPECT_EQ(uzcd_ioc_nr(row.code), _IOC_NR(row.code));
    if (row.record_size != 0) {
        EXPECT_EQ(row.record_size, row.size) << "the record laid out for " << row.name;
    }
}

std::string row_name(const testing::TestParamInfo<uzcd_request_info> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, RequestRow, testing::ValuesIn(uzcd_request_catalogue),
                         row_name);

TEST(RequestCatalogue, RowsSharingARequestAgreeAndNamesAreUnique) {
    std::set<std::string> names;
    std::map<uint32_t, const uzcd_request_info *> by_number;  // key: type << 8 | number
    for (const uzcd_request_info &row : uzcd_request_catalogue) {
        EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
        const uint32_t key =
            static_cast<uint32_t>(static_cast<unsigned char>(row.type)) << 8 | row.nr;
        auto [it, first] = by_number.emplace(key, &row);
        if (!first) {
            EXPECT_EQ(it->second->code, row.code) << it->second->name << " and " << row.name;
            EXPECT_EQ(it->second->fit, row.fit) << it->second->name << " and " << row.name;
        }
    }
}

}  // namespace
