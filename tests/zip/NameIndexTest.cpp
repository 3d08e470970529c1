/*
 * Tests the case-insensitive name lookup of the entry array and the hashed string list beneath it.
 * Each entry name is stored lower-cased in NameIndex, while the entry keeps its own spelling. A
 * lookup returns the last of equal names, and a rename updates the index. The hash table is built
 * at the first lookup and dropped when too many names are added, then rebuilt at the next lookup.
 * Other tests check the hash itself, the exception codes for bad indexes and how capacity grows.
 */
#include "zip/DirArray.h"
#include "zip/HashedStringList.h"
#include "zip/ZFExcept.h"

#include <gtest/gtest.h>

namespace vakdune::zip {
namespace {

// A default item; its name is set afterwards through setEntryName, so the index is kept in step
// with the entry.
TDirItem itemNamed() {
  return {};
}

// Appends in order, so entry i holds names[i].
TZFDirArray arrayOf(const std::vector<std::u16string>& names) {
  TZFDirArray array;
  for (const auto& name : names) {
    const size_t i = array.append(itemNamed());
    array.setEntryName(i, name);
  }
  return array;
}

TEST(NameIndexTest, LookupIgnoresCaseAndFindsTheLastOfEqualNames) {
  const TZFDirArray array = arrayOf({u"A.TXT", u"dir/B.txt", u"a.txt"});
  // "A.TXT" and "a.txt" both index as "a.txt", and the later one, 2, is returned.
  EXPECT_EQ(array.indexOfName(u"a.txt"), 2);
  EXPECT_EQ(array.indexOfName(u"A.txt"), 2);
  EXPECT_EQ(array.indexOfName(u"DIR/b.TXT"), 1);
  EXPECT_EQ(array.indexOfName(u"missing"), -1);
  EXPECT_EQ(array[0].EntryName, u"A.TXT"); // the entry keeps its own spelling
  EXPECT_EQ(array.NameIndex[0], u"a.txt");
}

TEST(NameIndexTest, NonAsciiNamesAreLowerCased) {
  const TZFDirArray array = arrayOf({u"ÄRGER/病毒.DAT"});
  EXPECT_EQ(array.indexOfName(u"ärger/病毒.dat"), 0);
}

TEST(NameIndexTest, EmptyNamesAreEntries) {
  const TZFDirArray array = arrayOf({u"", u"x", u""});
  EXPECT_EQ(array.count(), 3U);
  // Both empty names count, and the later one, 2, is found.
  EXPECT_EQ(array.indexOfName(u""), 2);
}

TEST(NameIndexTest, RenamingMovesTheIndexEntry) {
  TZFDirArray array = arrayOf({u"old.txt", u"other"});
  EXPECT_EQ(array.indexOfName(u"old.txt"), 0); // builds the table
  array.setEntryName(0, u"New.txt");
  EXPECT_EQ(array.indexOfName(u"old.txt"), -1);
  EXPECT_EQ(array.indexOfName(u"new.txt"), 0);
}

TEST(NameIndexTest, TableIsBuiltAtFirstLookupAndRebuiltWhenOverfull) {
  TZFHashedStringList list;
  for (int i = 0; i < 10; ++i) {
    list.append(u"n" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
  }
  EXPECT_FALSE(list.hashBuilt());
  EXPECT_EQ(list.indexOf(u"nc"), 2);
  // Ten names get the minimum number of buckets.
  EXPECT_EQ(list.bucketCount(), TZFHashedStringList::kMinimumBuckets);
  // Names added later are found without a rebuild, until they outnumber 5 × buckets.
  for (int i = 0; i < 4990; ++i) {
    const std::string digits = std::to_string(i);
    list.append(u"x" + std::u16string(digits.begin(), digits.end()));
  }
  EXPECT_TRUE(list.hashBuilt());
  // The 4990 names added after the build go into the existing table, so 5000 names are found
  // without a rebuild.
  EXPECT_EQ(list.indexOf(u"x4989"), 4999);
  list.append(u"one more");
  // The 5001st name drops the table, and the next lookup rebuilds it with one bucket per name:
  // 5001.
  EXPECT_FALSE(list.hashBuilt());
  EXPECT_EQ(list.indexOf(u"one more"), 5000);
  EXPECT_EQ(list.bucketCount(), 5001U);
  EXPECT_EQ(list.indexOf(u"nc"), 2);
}

TEST(NameIndexTest, HashRotatesAndXorsTheCodePageBytes) {
  EXPECT_EQ(TZFStringHash::hashOf(u""), 0U);
  EXPECT_EQ(TZFStringHash::hashOf(u"a"), 0x61U);
  // Each byte is xored in after the hash is rotated left by 2 bits: "a" gives 0x61, and "ab" gives
  // (0x61 << 2) ^ 0x62.
  EXPECT_EQ(TZFStringHash::hashOf(u"ab"), (0x61U << 2) ^ 0x62U);
  // 病 is B2 A1 in code page 936.
  EXPECT_EQ(TZFStringHash::hashOf(u"病"), (0xB2U << 2) ^ 0xA1U);
  // The same rotation done by hand for twenty 'z' bytes. By then the high bits have wrapped into
  // the low ones, which a plain shift would lose.
  uint32_t h = 0;
  for (int i = 0; i < 20; ++i) {
    h = ((h << 2) | (h >> 30)) ^ 0x7AU;
  }
  EXPECT_EQ(TZFStringHash::hashOf(std::u16string(20, u'z')), h);
}

// Reading index 1 of a one-entry array raises native error 2, and -1 for update raises 3.
TEST(NameIndexTest, BadIndexesRaiseTheirCodes) {
  TZFDirArray array = arrayOf({u"a"});
  try {
    (void)array.item(1);
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError, 2);
    EXPECT_EQ(e.message(), "Index out of bounds - Native error: 00002");
  }
  try {
    (void)array.itemForUpdate(-1);
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError, 3);
  }
}

// Steps that stop growing would move the whole directory every few thousand entries: the
// rebuild of a file of a million minimal local headers took minutes.
TEST(NameIndexTest, CapacityGrowsInDoublingSteps) {
  TZFDirArray array;
  array.append({});
  // The first append reserves 1000 entries.
  EXPECT_EQ(array.capacity(), 1000U);
  std::vector<size_t> capacities;
  for (int i = 1; i < 40000; ++i) {
    const size_t before = array.capacity();
    array.append({});
    if (array.capacity() != before) {
      capacities.push_back(array.capacity());
    }
  }
  // Each step is double the one before: 2000, 4000, 8000, 16000 and 32000, so 40000 entries take
  // five moves.
  const std::vector<size_t> expected = {3000, 7000, 15000, 31000, 63000};
  EXPECT_EQ(capacities, expected);
  TZFDirArray large;
  large.grow(123456); // a request larger than the step is taken as it is
  EXPECT_EQ(large.capacity(), 123456U);
}

} // namespace
} // namespace vakdune::zip
