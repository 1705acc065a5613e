// SPDX-License-Identifier: MIT
#ifndef SIM_HISTORY_H
#define SIM_HISTORY_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// The latest items of a sequence that a reader takes as they come, each
// numbered from the first ever added. With a limit only the latest are
// kept: at least `limit` of them and fewer than twice as many, the older
// ones dropped a batch at a time, which is cheaper than one per item.
template <typename T>
class History
{
public:
    // 0: all.
    void setLimit(std::size_t items)
    {
        kept = items;
        trim();
    }
    std::size_t limit() const { return kept; }

    void add(T item)
    {
        list.push_back(std::move(item));
        ++added;
        trim();
    }
    // The items kept, oldest first.
    const std::vector<T> &items() const { return list; }
    bool empty() const { return list.empty(); }
    T &last() { return list.back(); }
    // Items added since the start, kept or not.
    std::uint64_t count() const { return added; }

    // Appends to `out` the kept items from number `from` on; gives how many
    // of those were no longer kept.
    std::uint64_t since(std::uint64_t from, std::vector<T> &out) const
    {
        const std::uint64_t firstKept = added - list.size();
        const std::uint64_t missed = from < firstKept ? firstKept - from : 0;
        for (std::uint64_t n = std::max(from, firstKept); n < added; ++n)
            out.push_back(list[std::size_t(n - firstKept)]);
        return missed;
    }

private:
    void trim()
    {
        if (kept && list.size() >= 2 * kept)
            list.erase(list.begin(), list.end() - std::ptrdiff_t(kept));
    }

    std::vector<T> list;
    std::size_t kept = 0;
    std::uint64_t added = 0;
};

}  // namespace sim

#endif
