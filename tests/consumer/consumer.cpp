// SPDX-License-Identifier: MIT
// A C++ program using the installed library, through the C functions and
// through the owner class of hashtab.hpp.
#include <hashtab.h>
#include <hashtab.hpp>

#include <iostream>
#include <string>

int main() {
    const std::string keys[] = {"one", "two", "one"};

    zelHashTable table{};
    if (zelHashTableInit(&table) != zelStatusSuccess) return 1;
    for (const std::string &key : keys) zelHashIntern(&table, key.c_str(), nullptr);
    bool ok = table.entryCount == 2 && *zelHashSlot(&table, "two") != nullptr;
    zelHashTableFree(&table);

    zel::HashTable owned;
    for (const std::string &key : keys) owned.intern(key.c_str());
    ok = ok && owned.ok() && owned.size() == 2 && owned.find("two") != nullptr;

    std::cout << (ok ? "c++ consumer: ok" : "c++ consumer: wrong count") << '\n';
    return ok ? 0 : 1;
}
