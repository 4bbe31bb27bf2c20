#ifndef TESTS_SUPPORT_SORTER_COMBINATIONS_H
#define TESTS_SUPPORT_SORTER_COMBINATIONS_H

// The typed test suites' parameters: every sorter of a list with every
// element type it sorts.

#include <gtest/gtest.h>

#include <type_traits>

#include "Sorters/all_sorters.h"
#include "Sorters/bench.h"
#include "catalogue.h"

namespace testing_support {

template <class S, class T> struct sorter_and_type {
    using sorter = S;
    using type = T;
};

namespace combinations_detail {

template <class A, class B> struct joined;
template <class... A, class... B> struct joined<::testing::Types<A...>, ::testing::Types<B...>> {
    using type = ::testing::Types<A..., B...>;
};

template <class S, class T>
using if_sorted =
    std::conditional_t<harness::sorts<S, T>::value, ::testing::Types<sorter_and_type<S, T>>, ::testing::Types<>>;

template <class S, class Types> struct of_sorter_in;
template <class S> struct of_sorter_in<S, catalogue::type_list<>> {
    using type = ::testing::Types<>;
};
template <class S, class T, class... Rest> struct of_sorter_in<S, catalogue::type_list<T, Rest...>> {
    using type = typename joined<if_sorted<S, T>, typename of_sorter_in<S, catalogue::type_list<Rest...>>::type>::type;
};

// The catalogue's element types that S sorts, in the catalogue's order.
template <class S> using of_sorter = typename of_sorter_in<S, catalogue::element_type_list>::type;

}  // namespace combinations_detail

// ::testing::Types of sorter_and_type<S, T> for every sorter S of List and
// every element type T that S sorts, sorter by sorter.
template <class List> struct sorted_combinations;
template <> struct sorted_combinations<sorter_list<>> {
    using type = ::testing::Types<>;
};
template <class S, class... Rest> struct sorted_combinations<sorter_list<S, Rest...>> {
    using type = typename combinations_detail::joined<combinations_detail::of_sorter<S>,
                                                      typename sorted_combinations<sorter_list<Rest...>>::type>::type;
};

}  // namespace testing_support

#endif
