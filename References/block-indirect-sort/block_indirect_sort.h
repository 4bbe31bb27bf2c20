#ifndef REFERENCES_BLOCK_INDIRECT_SORT_BLOCK_INDIRECT_SORT_H
#define REFERENCES_BLOCK_INDIRECT_SORT_BLOCK_INDIRECT_SORT_H

// The parallel sort of the sorting library's system package, with one thread
// for every processor the process may run on, or as many as --threads asks.
// The library starts its threads
// inside every sort and ends them before it returns, so their start is part
// of every timed sort.

#include <cstddef>
#include <functional>
#include <iterator>

#include <boost/sort/block_indirect_sort/block_indirect_sort.hpp>

#include "velmo/array.h"
#include "velmo/processors.h"

namespace block_indirect_sort_detail {

// The count does not change during a run: read once.
inline unsigned threads()
{
    static const unsigned n = static_cast<unsigned>(velmo::sort_thread_count());
    return n;
}

// A plain pointer as a class of this namespace. The library calls its helper
// sorts by unqualified name, and with pointers to the element types of the
// global namespace argument lookup also finds any global sort of the same
// name that the translation unit holds (another sorter's package), which
// makes the call ambiguous. A class nested in a template has only this
// namespace for argument lookup, whatever its element type.
template <class T> struct pointer_of {
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        iterator() : p(nullptr) {}
        explicit iterator(T* p) : p(p) {}

        T& operator*() const { return *p; }
        T* operator->() const { return p; }
        T& operator[](difference_type n) const { return p[n]; }

        iterator& operator++() { ++p; return *this; }
        iterator& operator--() { --p; return *this; }
        iterator operator++(int) { return iterator(p++); }
        iterator operator--(int) { return iterator(p--); }
        iterator& operator+=(difference_type n) { p += n; return *this; }
        iterator& operator-=(difference_type n) { p -= n; return *this; }
        friend iterator operator+(iterator i, difference_type n) { return iterator(i.p + n); }
        friend iterator operator+(difference_type n, iterator i) { return iterator(i.p + n); }
        friend iterator operator-(iterator i, difference_type n) { return iterator(i.p - n); }
        friend difference_type operator-(iterator a, iterator b) { return a.p - b.p; }

        friend bool operator==(iterator a, iterator b) { return a.p == b.p; }
        friend bool operator!=(iterator a, iterator b) { return a.p != b.p; }
        friend bool operator<(iterator a, iterator b) { return a.p < b.p; }
        friend bool operator>(iterator a, iterator b) { return a.p > b.p; }
        friend bool operator<=(iterator a, iterator b) { return a.p <= b.p; }
        friend bool operator>=(iterator a, iterator b) { return a.p >= b.p; }

    private:
        T* p;
    };
};

}  // namespace block_indirect_sort_detail

struct block_indirect_sort_sorter {
    static constexpr const char* name = "block-indirect-sort";
    using inplace = velmo::true_type;

    static void prepare() { block_indirect_sort_detail::threads(); }

    template <class T> static void sort(T* b, T* e)
    {
        using iterator = typename block_indirect_sort_detail::pointer_of<T>::iterator;
        boost::sort::block_indirect_sort(iterator(b), iterator(e), std::less<>(), block_indirect_sort_detail::threads());
    }
};

#endif
