// Packed string list: record layout, walking over long records, in-place
// edits, a random edit sequence against std::vector<std::string>, the serial
// form and the reader's checks on corrupt data.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "toolkit/array.h"
#include "toolkit/dystrarray.h"

namespace {

// Takes over the list it is given and deletes it at the end of the scope. In a(a) the outer name
// is the member and the inner one the parameter.
struct List {
  explicit List(KLUX_dystrarray *a) : a(a) {}
  ~List() { KLUX_dystrarray_delete(a); }
  std::vector<std::string> strings() const {
    std::vector<std::string> v;
    // The walk ends when next returns null. The texts are copied, so the result stays usable after
    // edits that move the list's buffer.
    for (char *s = KLUX_dystrarray_idx(a, 0); s; s = KLUX_dystrarray_next(a, s)) v.push_back(s);
    return v;
  }
  KLUX_dystrarray *a;
};

// Distance from the string of record i to the string of record i + 1 (the
// record's length), or to the end for the last record.
long record_len(KLUX_dystrarray *a, int i) {
  // Strings start one byte after their record, behind the length byte, so the end needs the same
  // shift: one record of 4 bytes has s at data + 1 and the end at data + 5, which gives 4.
  char *s = KLUX_dystrarray_idx(a, i);
  char *t = KLUX_dystrarray_idx(a, i + 1);
  return (t ? t : (char *)a->data + a->size + 1) - s;
}

TEST(Dystrarray, RecordSizes) {
  List l(KLUX_dystrarray_new(0));
  ASSERT_NE(l.a, nullptr);
  // An added text takes its length plus 3 bytes, rounded up to even: "ab" gives 5, then 6, and
  // "abc" gives 6. At 252 characters the record has 256 bytes, more than the length byte can hold,
  // so that byte is 255.
  const struct {
    std::string s;
    long len;
    int lenbyte;
  } table[] = {{"", 4, 4},
               {"a", 4, 4},
               {"ab", 6, 6},
               {"abc", 6, 6},
               {std::string(100, 'h'), 104, 104},
               {std::string(252, 'w'), 256, 255},
               {std::string(300, 'x'), 304, 255},
               {"tail", 8, 8}};
  for (const auto &row : table) ASSERT_EQ(KLUX_dystrarray_add(l.a, row.s.data(), -1), 1);
  ASSERT_EQ(KLUX_dystrarray_sz(l.a), 8);
  for (int i = 0; i < 8; i++) {
    char *s = KLUX_dystrarray_idx(l.a, i);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), table[i].s) << i;
    // The length byte sits just before the string. The cast matters where char is signed, as 255
    // would otherwise compare as -1.
    EXPECT_EQ((unsigned char)s[-1], table[i].lenbyte) << i;
    EXPECT_EQ(record_len(l.a, i), table[i].len) << i;
  }
  EXPECT_EQ(KLUX_dystrarray_idx(l.a, 8), nullptr);
  EXPECT_EQ(KLUX_dystrarray_idx(l.a, -1), nullptr);
  EXPECT_EQ(KLUX_dystrarray_next(l.a, KLUX_dystrarray_idx(l.a, 7)), nullptr);
  // A pointer beyond the data also yields null, so next checks its argument before reading a
  // length through it.
  EXPECT_EQ(KLUX_dystrarray_next(l.a, (char *)l.a->data + l.a->size + 5), nullptr);
  // Length and NUL rules of the text argument.
  ASSERT_EQ(KLUX_dystrarray_add(l.a, "abcdef", 3), 1);
  ASSERT_EQ(KLUX_dystrarray_add(l.a, "ab\0cd", 5), 1);
  EXPECT_STREQ(KLUX_dystrarray_idx(l.a, 8), "abc");
  EXPECT_STREQ(KLUX_dystrarray_idx(l.a, 9), "ab");
  // The record is sized by the 2 characters before the NUL, giving 6; sizing it by the count of 5
  // would give 8.
  EXPECT_EQ(record_len(l.a, 9), 6);
}

TEST(Dystrarray, ConstructorsAndClear) {
  List three(KLUX_dystrarray_new(3));
  EXPECT_EQ(three.strings(), (std::vector<std::string>{"", "", ""}));
  // Records made by the constructor have only a length byte and a NUL: 3 times 2 bytes. Records
  // made by add start at 4.
  EXPECT_EQ(three.a->size, 6u);
  List custom(KLUX_dystrarray_newcustom(2, 100, 32, 32, 320));
  EXPECT_EQ(KLUX_dystrarray_sz(custom.a), 2);
  EXPECT_EQ(record_len(custom.a, 0), 32);
  EXPECT_GE(custom.a->capacity, 100u);
  // The record length must fit in the length byte, which rules out 256, and leave room for that
  // byte and a NUL, which rules out 1. Both give no list.
  EXPECT_EQ(KLUX_dystrarray_newcustom(1, 0, 256, 32, 320), nullptr);
  EXPECT_EQ(KLUX_dystrarray_newcustom(1, 0, 1, 32, 320), nullptr);
  List pre(KLUX_dystrarray_newprealloc(1000));
  EXPECT_EQ(KLUX_dystrarray_sz(pre.a), 0);
  EXPECT_GE(pre.a->capacity, 1000u);

  // A clear that keeps the buffer must not leave old text readable.
  KLUX_dystrarray_add(three.a, "stale text", -1);
  ASSERT_EQ(KLUX_dystrarray_clearcustom(three.a, 2, 8), 1);
  EXPECT_EQ(three.strings(), (std::vector<std::string>{"", ""}));
  // With no records left, the next add must start at the front of the data, or the old empty
  // records would show up before "x".
  ASSERT_EQ(KLUX_dystrarray_clear(three.a, 0), 1);
  KLUX_dystrarray_add(three.a, "x", -1);
  KLUX_dystrarray_add(three.a, "y", -1);
  EXPECT_EQ(three.strings(), (std::vector<std::string>{"x", "y"}));

  List copy(KLUX_dystrarray_new(0));
  // The source comes first and the target second. Equal sizes below show that the records match in
  // length too, not just in text.
  ASSERT_EQ(KLUX_dystrarray_copy(three.a, copy.a), 1);
  EXPECT_EQ(copy.strings(), three.strings());
  EXPECT_EQ(copy.a->size, three.a->size);
}

TEST(Dystrarray, ReplaceAndAppendGrowByEvenSteps) {
  List l(KLUX_dystrarray_new(0));
  KLUX_dystrarray_add(l.a, "ab", -1);
  KLUX_dystrarray_add(l.a, "next", -1);
  ASSERT_EQ(KLUX_dystrarray_replace(l.a, 0, "x", -1), 1);
  EXPECT_EQ(record_len(l.a, 0), 6);
  // "xcde" takes 1 + 4 + 1 = 6 bytes and fills the record that "ab" was given, so nothing after it
  // moves. One more character needs 7, which is rounded up to 8.
  ASSERT_EQ(KLUX_dystrarray_append(l.a, 0, "cde", -1), 1);
  EXPECT_EQ(record_len(l.a, 0), 6);
  ASSERT_EQ(KLUX_dystrarray_append(l.a, 0, "f", -1), 1);
  EXPECT_EQ(record_len(l.a, 0), 8);
  EXPECT_EQ(l.strings(), (std::vector<std::string>{"xcdef", "next"}));
  // Growing past 254 bytes switches the record to the scanned form; the
  // record after it is still found.
  std::string big(400, 'z');
  ASSERT_EQ(KLUX_dystrarray_append(l.a, 0, big.data(), -1), 1);
  // Record 0 starts at data[0], so this is its length byte; its text now has 5 + 400 characters.
  EXPECT_EQ((unsigned char)l.a->data[0], 255);
  EXPECT_EQ(l.strings(), (std::vector<std::string>{"xcdef" + big, "next"}));
  // Replacing by a shorter text keeps the record's length.
  long before = record_len(l.a, 0);
  ASSERT_EQ(KLUX_dystrarray_replace(l.a, 0, "s", -1), 1);
  EXPECT_EQ(record_len(l.a, 0), before);
  EXPECT_EQ(l.strings(), (std::vector<std::string>{"s", "next"}));
  // A source inside the list itself.
  ASSERT_EQ(KLUX_dystrarray_append(l.a, 1, KLUX_dystrarray_idx(l.a, 1), -1), 1);
  // The source lies in the same buffer that the add may have to enlarge, so its bytes must survive
  // a move of that buffer.
  ASSERT_EQ(KLUX_dystrarray_add(l.a, KLUX_dystrarray_idx(l.a, 1), -1), 1);
  EXPECT_EQ(l.strings(), (std::vector<std::string>{"s", "nextnext", "nextnext"}));
  // With 3 records, index 3 is one past the last. Neither replace nor append creates a record for
  // it; both return 0 and change nothing.
  EXPECT_EQ(KLUX_dystrarray_replace(l.a, 3, "q", -1), 0);
  EXPECT_EQ(KLUX_dystrarray_append(l.a, -1, "q", -1), 0);
  // Later records move down by one, so after this only indexes 0 and 1 exist.
  ASSERT_EQ(KLUX_dystrarray_remove(l.a, 0), 1);
  EXPECT_EQ(KLUX_dystrarray_remove(l.a, 2), 0);
  EXPECT_EQ(l.strings(), (std::vector<std::string>{"nextnext", "nextnext"}));
}

TEST(Dystrarray, AddDelim) {
  List l(KLUX_dystrarray_new(0));
  const char *s = "a bc  d trailing-part";
  // The count ends the input inside a word: 12 bytes reach as far as "trai". Two blanks in a row
  // enclose an empty string, which becomes a record of its own.
  ASSERT_EQ(KLUX_dystrarray_add_delim(l.a, s, 12), 1);
  EXPECT_EQ(l.strings(), (std::vector<std::string>{"a", "bc", "", "d", "trai"}));
}

TEST(Dystrarray, RandomEditsMatchAModel) {
  std::mt19937 rng(7);
  List l(KLUX_dystrarray_new(0));
  std::vector<std::string> model;
  auto text = [&]() {
    // One text in five has 200 to 399 characters, so edits often carry a record across the
    // 254-byte limit in both kinds of growth, by replace and by append.
    int n = rng() % 5 == 0 ? 200 + (int)(rng() % 200) : (int)(rng() % 12);
    std::string s;
    for (int i = 0; i < n; i++) s += (char)('a' + rng() % 26);
    return s;
  };
  for (int step = 0; step < 3000; step++) {
    int op = (int)(rng() % 5);
    // With no records the index stays 0, which avoids a remainder by zero, and the first branch
    // below then adds a record whatever op is.
    int i = model.empty() ? 0 : (int)(rng() % model.size());
    std::string t = text();
    if (op == 0 || model.empty()) {
      ASSERT_EQ(KLUX_dystrarray_add(l.a, t.data(), (int)t.size()), 1);
      model.push_back(t);
    } else if (op == 1) {
      ASSERT_EQ(KLUX_dystrarray_replace(l.a, i, t.data(), (int)t.size()), 1);
      model[i] = t;
    } else if (op == 2) {
      ASSERT_EQ(KLUX_dystrarray_append(l.a, i, t.data(), (int)t.size()), 1);
      model[i] += t;
      // Empties a text that has become long, so that repeated appends cannot grow it without
      // limit.
      if (model[i].size() > 2000) {
        ASSERT_EQ(KLUX_dystrarray_replace(l.a, i, "", 0), 1);
        model[i].clear();
      }
    } else if (op == 3) {
      ASSERT_EQ(KLUX_dystrarray_remove(l.a, i), 1);
      model.erase(model.begin() + i);
    } else {
      char *s = KLUX_dystrarray_idx(l.a, i);
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(std::string(s), model[i]);
    }
    ASSERT_EQ(KLUX_dystrarray_sz(l.a), (int)model.size()) << step;
  }
  // Earlier steps look at one record by index; this compares the whole list by walking from record
  // to record.
  EXPECT_EQ(l.strings(), model);
}

// ---------------------------------------------------------------- serial form

std::vector<unsigned char> serialise(KLUX_dystrarray *a, int swap) {
  std::vector<unsigned char> buf((size_t)KLUX_dystrarray_write_sz(a));
  unsigned char *end = KLUX_dystrarray_write(a, buf.data(), swap);
  // The writer returns the position after its last byte, which must match the size announced by
  // write_sz. EXPECT is used because this function returns a value.
  EXPECT_EQ(end, buf.data() + buf.size());
  return buf;
}

// Reads a serialised list back through a real file; returns the reader's
// result and stores the list (or NULL).
int read_back(const std::vector<unsigned char> &bytes, int swap, KLUX_dystrarray **out) {
  FILE *f = tmpfile();
  EXPECT_NE(f, nullptr);
  // An empty vector may have a null data pointer, which should not be handed to fwrite.
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  // C requires a repositioning between writing and reading on the same stream.
  rewind(f);
  int r = KLUX_dystrarray_read(f, out, swap);
  fclose(f);
  return r;
}

TEST(Dystrarray, WriteAndReadBack) {
  List l(KLUX_dystrarray_new(0));
  for (const char *s : {"alpha", "", "日本語"}) KLUX_dystrarray_add(l.a, s, -1);
  std::string big(300, 'b');
  KLUX_dystrarray_add(l.a, big.data(), -1);
  const int n = (int)l.a->size;
  for (int swap : {0, 1}) {
    std::vector<unsigned char> bytes = serialise(l.a, swap);
    ASSERT_EQ(bytes.size(), (size_t)n + 4);
    // The size stays below 65536, so the two upper bytes are 0. Here the records take 8 + 4 + 12 +
    // 304 = 328 bytes, stored as 72, 1, 0, 0, or in reverse when swapped.
    unsigned char le[4] = {(unsigned char)n, (unsigned char)(n >> 8), 0, 0};
    if (swap) std::swap(le[0], le[3]), std::swap(le[1], le[2]);
    EXPECT_EQ(memcmp(bytes.data(), le, 4), 0);
    KLUX_dystrarray *back = nullptr;
    // The result is one more than the number of data bytes, so that an empty list, which gives 1,
    // differs from a failure, which gives 0.
    ASSERT_EQ(read_back(bytes, swap, &back), 1 + n);
    List b(back);
    EXPECT_EQ(b.strings(), l.strings());
  }
  List empty(KLUX_dystrarray_new(0));
  KLUX_dystrarray *back = nullptr;
  EXPECT_EQ(read_back(serialise(empty.a, 0), 0, &back), 1);
  List b(back);
  EXPECT_EQ(KLUX_dystrarray_sz(back), 0);
}

TEST(Dystrarray, ReaderRejectsCorruptData) {
  // The 4-byte little-endian size, then the data.
  auto form = [](const std::vector<unsigned char> &data, int n) {
    std::vector<unsigned char> b(4 + data.size());
    // The cast to unsigned makes the shifts well defined for negative sizes: -4 becomes the bytes
    // 252, 255, 255, 255.
    for (int k = 0; k < 4; k++) b[k] = (unsigned char)((unsigned)n >> (8 * k));
    std::copy(data.begin(), data.end(), b.begin() + 4);
    return b;
  };
  // The checks protect later walks over the data: a length byte of 0 would keep a walk on the same
  // spot, and a length beyond the end would lead it out of the buffer.
  const struct {
    const char *what;
    std::vector<unsigned char> bytes;
  } bad[] = {
      {"no header", {}},
      {"short header", {1, 0}},
      {"negative size", form({}, -4)},
      {"size beyond the file", form({4, 'a', 0, 0}, 400000)},
      {"data shorter than size", form({4, 'a', 0, 0}, 8)},
      {"zero length byte", form({4, 'a', 0, 0, 0, 0}, 6)},
      {"record past the end", form({8, 'a', 0, 0}, 4)},
      {"string not terminated", form({4, 'a', 'b', 'c'}, 4)},
      {"bytes after the terminator", form({6, 'a', 0, 'x', 0, 0}, 6)},
      {"scanned record without terminator", form({255, 'a', 'b'}, 3)},
  };
  for (const auto &c : bad) {
    // Starts as a non-null marker that is not dereferenced, so a null afterwards proves that the
    // reader sets the output on failure too.
    KLUX_dystrarray *out = (KLUX_dystrarray *)1;
    EXPECT_EQ(read_back(c.bytes, 0, &out), 0) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
}

}  // namespace
