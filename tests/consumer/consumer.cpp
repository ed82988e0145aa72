// A C++ program using the installed library.
#include <hashtab.h>

#include <iostream>
#include <string>

int main() {
    zelHashTable table{};
    if (zelHashTableInit(&table) != zelStatusSuccess) return 1;
    const std::string keys[] = {"one", "two", "one"};
    for (const std::string &key : keys) zelHashIntern(&table, key.c_str(), nullptr);
    const bool ok = table.entryCount == 2 && *zelHashSlot(&table, "two") != nullptr;
    zelHashTableFree(&table);
    std::cout << (ok ? "c++ consumer: ok" : "c++ consumer: wrong count") << '\n';
    return ok ? 0 : 1;
}
