#pragma once
// A table of cases whose rows carry a name member shows that name, both as
// the case's name and wherever Google Test prints the row (a failure, the
// case list), instead of the row's bytes:
//
//     using testing_support::PrintTo; // in the namespace of the row type
//     INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, ::testing::ValuesIn(kRows), testing_support::ByName());
//
// Google Test finds PrintTo through the row type's namespace, hence the
// using-declaration there.
#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace testing_support {

template <typename Row>
concept NamedRow = requires(const Row& row) {
    { std::string(row.name) } -> std::same_as<std::string>;
};

// The name generator for INSTANTIATE_TEST_SUITE_P.
struct ByName {
    template <NamedRow Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return std::string(info.param.name);
    }
};

template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

} // namespace testing_support
