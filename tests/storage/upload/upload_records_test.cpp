// The upload file table: append at the end, remove by position, first match.
#include <gtest/gtest.h>

#include "storage/upload_records.h"

namespace {

std::unique_ptr<COssFileInfo> Entry(const std::wstring &name, std::uint64_t upload) {
    auto entry = std::make_unique<COssFileInfo>();
    entry->name = name;
    entry->upload = upload;
    return entry;
}

std::vector<std::wstring> Names(UploadFileTable &table) {
    std::vector<std::wstring> names;
    for (std::size_t i = 0; i < table.Count(); ++i) names.push_back(table.At(i).name);
    return names;
}

TEST(UploadFileTable, RemovalShiftsLaterEntriesDownInOrder) {
    UploadFileTable table;
    table.Append(Entry(L"a", 1));
    table.Append(Entry(L"b", 2));
    table.Append(Entry(L"c", 3));
    table.RemoveAt(0);
    EXPECT_EQ(Names(table), (std::vector<std::wstring>{L"b", L"c"}));
    EXPECT_EQ(table.Find(L"c"), 1);
    table.RemoveAt(5);  // past the end: nothing happens
    EXPECT_EQ(table.Count(), 2u);
    table.RemoveAt(1);
    table.RemoveAt(0);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Find(L"b"), -1);
}

TEST(UploadFileTable, LookupFindsTheEarlierOfTwoNamesAndTellsUploadsApart) {
    UploadFileTable table;
    table.Append(Entry(L"x", 1));
    table.Append(Entry(L"y", 2));
    table.Append(Entry(L"x", 3));
    EXPECT_EQ(table.Find(L"x"), 0);
    EXPECT_EQ(table.Find(L"X"), -1) << "case-sensitive";
    EXPECT_EQ(table.Find(L"x", 3), 2);
    EXPECT_EQ(table.Find(L"x", 2), -1);
}

}  // namespace
