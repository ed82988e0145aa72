// SPDX-License-Identifier: MIT
// The interning table against the maps a user would pick instead, on the
// workload of workload.h, its lookups also in batches.  Map types key on
// std::string_view, so they pay the strlen a C caller would.
#include <absl/container/flat_hash_map.h>
#include <boost/unordered/unordered_flat_map.hpp>
#include <glib.h>

#include <string_view>
#include <unordered_map>
#include <vector>

#include "workload.h"

namespace {

template <typename Map>
struct MapTable {
    Map map;
    void intern(const char *key, void *value) { map.try_emplace(std::string_view(key), value); }
    void *find(const char *key) const {
        auto it = map.find(std::string_view(key));
        return it == map.end() ? nullptr : it->second;
    }
};
struct StdTable : MapTable<std::unordered_map<std::string_view, void *>> {
    static constexpr const char *kName = "std::unordered_map";
};
struct AbslTable : MapTable<absl::flat_hash_map<std::string_view, void *>> {
    static constexpr const char *kName = "absl::flat_hash_map";
};
struct BoostTable : MapTable<boost::unordered_flat_map<std::string_view, void *>> {
    static constexpr const char *kName = "boost::unordered_flat_map";
};

struct GlibTable {
    static constexpr const char *kName = "GHashTable";
    GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
    GlibTable() = default;
    ~GlibTable() { g_hash_table_destroy(table); }
    GlibTable(const GlibTable &) = delete;
    GlibTable &operator=(const GlibTable &) = delete;
    void intern(const char *key, void *value) {
        // Interning keeps the first value: insert only when absent.
        if (!g_hash_table_lookup_extended(table, key, nullptr, nullptr))
            g_hash_table_insert(table, const_cast<char *>(key), value);
    }
    void *find(const char *key) const { return g_hash_table_lookup(table, key); }
};

}  // namespace

int main(int argc, char **argv) {
    // Key set and size outermost, so each workload is made once.
    static const std::vector<bench::KeySet> sets = bench::keySets();
    for (const bench::KeySet &set : sets) {
        for (int64_t n : bench::sizes(set)) {
            bench::registerOps<bench::CurrentTable>(set, n);
            bench::registerBatchedOps(set, n);
            bench::registerOps<StdTable>(set, n);
            bench::registerOps<AbslTable>(set, n);
            bench::registerOps<BoostTable>(set, n);
            bench::registerOps<GlibTable>(set, n);
        }
    }
    return bench::runBenchmarks(argc, argv);
}
