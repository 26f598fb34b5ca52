/*
 * Exercises the value tree types: the CefValue holder, dictionaries, lists and binary blobs. The
 * tests pin down several rules. Reads of the wrong type yield a default instead of failing.
 * Inserting an unowned container hands it over, so the caller's reference becomes a view of the
 * stored entry. Every reference into a tree becomes invalid once its entry is removed, replaced or
 * its root is released. Invalid values fail every call without effect. Copies are deep and
 * writable. The last test moves a whole tree to another thread and releases it there.
 */
#include <thread>

#include "cef_values.h"
#include "gtest/gtest.h"
#include "values_impl.h"

namespace {

// Reads never convert between unrelated types: each getter applied to the wrong type returns its
// default (0, false or an empty string), while an int may still be read as a double.
TEST(ValuesTest, SimpleTypesRoundTripInEveryContainer) {
  CefRefPtr<CefValue> value = CefValue::Create();
  EXPECT_EQ(VTYPE_NULL, value->GetType());
  // Setters on a fresh, writable value report success with true and replace both the type and the
  // content.
  EXPECT_TRUE(value->SetInt(-7));
  EXPECT_EQ(VTYPE_INT, value->GetType());
  EXPECT_EQ(-7, value->GetInt());
  EXPECT_EQ(-7.0, value->GetDouble());  // ints read as doubles
  EXPECT_FALSE(value->GetBool());
  EXPECT_TRUE(value->SetDouble(2.5));
  EXPECT_EQ(0, value->GetInt());  // but doubles are not truncated to ints
  // A UTF-8 byte sequence stored here comes back as its UTF-16 form through ToString16.
  EXPECT_TRUE(value->SetString("\xE2\x82\xAC"));
  EXPECT_EQ(u"\u20AC", value->GetString().ToString16());
  EXPECT_TRUE(value->SetBool(true));
  EXPECT_TRUE(value->GetBool());
  // A bool read as a string gives an empty string.
  EXPECT_EQ("", value->GetString().ToString());

  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  EXPECT_TRUE(dict->SetBool("b", true));
  EXPECT_TRUE(dict->SetInt("i", 3));
  EXPECT_TRUE(dict->SetDouble("d", 0.5));
  EXPECT_TRUE(dict->SetString("s", "text"));
  EXPECT_TRUE(dict->SetNull("n"));
  EXPECT_EQ(5u, dict->GetSize());
  EXPECT_EQ(VTYPE_BOOL, dict->GetType("b"));
  EXPECT_EQ(VTYPE_NULL, dict->GetType("n"));
  // A missing key reports VTYPE_INVALID, which differs from the VTYPE_NULL of a key explicitly set
  // to null.
  EXPECT_EQ(VTYPE_INVALID, dict->GetType("missing"));
  EXPECT_EQ(3, dict->GetInt("i"));
  EXPECT_EQ(3.0, dict->GetDouble("i"));
  EXPECT_EQ(0.5, dict->GetDouble("d"));
  EXPECT_EQ("text", dict->GetString("s"));
  // A string entry read as an int gives 0, and a non-dictionary entry read as a dictionary gives
  // nullptr.
  EXPECT_EQ(0, dict->GetInt("s"));
  EXPECT_EQ(nullptr, dict->GetValue("missing"));
  EXPECT_EQ(nullptr, dict->GetDictionary("i"));

  // The list starts with a stale entry to show that GetKeys replaces its output rather than
  // appending. The keys were inserted as b, i, d, s, n but come back in sorted order.
  CefDictionaryValue::KeyList keys = {"stale"};
  EXPECT_TRUE(dict->GetKeys(keys));
  EXPECT_EQ((CefDictionaryValue::KeyList{"b", "d", "i", "n", "s"}), keys);
  // Remove succeeds only once per key: the second call finds nothing and returns false.
  EXPECT_TRUE(dict->Remove("b"));
  EXPECT_FALSE(dict->Remove("b"));
  EXPECT_FALSE(dict->HasKey("b"));

  CefRefPtr<CefListValue> list = CefListValue::Create();
  EXPECT_TRUE(list->SetString(2, "third"));  // grows with nulls
  // Setting index 2 on an empty list makes its size 3, with indices 0 and 1 filled with nulls.
  ASSERT_EQ(3u, list->GetSize());
  EXPECT_EQ(VTYPE_NULL, list->GetType(0));
  EXPECT_EQ(VTYPE_STRING, list->GetType(2));
  EXPECT_EQ(VTYPE_INVALID, list->GetType(3));
  EXPECT_TRUE(list->SetInt(0, 1));
  // Removing index 0 shifts later entries down, so "third" moves from index 2 to 1 and the size
  // drops from 3 to 2.
  EXPECT_TRUE(list->Remove(0));
  EXPECT_EQ("third", list->GetString(1));
  // Index 5 is past the end of the two-entry list, so Remove fails instead of growing it.
  EXPECT_FALSE(list->Remove(5));
  // SetSize pads with nulls when growing (indices 2 to 4 here) and drops trailing entries when
  // shrinking.
  EXPECT_TRUE(list->SetSize(5));
  EXPECT_EQ(VTYPE_NULL, list->GetType(4));
  EXPECT_TRUE(list->SetSize(1));
  EXPECT_EQ(1u, list->GetSize());
}

// GetValue returns simple entries as detached, unowned copies, but wraps container entries in a
// CefValue that shares the stored container.
TEST(ValuesTest, GetValueCopiesSimpleTypesButReferencesContainers) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("n", 1);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  dict->SetList("list", inner);

  CefRefPtr<CefValue> number = dict->GetValue("n");
  EXPECT_FALSE(number->IsOwned());
  // The change lands only in the detached copy, so the dictionary still holds 1.
  number->SetInt(2);
  EXPECT_EQ(1, dict->GetInt("n"));

  CefRefPtr<CefValue> list_value = dict->GetValue("list");
  EXPECT_TRUE(list_value->IsOwned());
  // Writing through the wrapping CefValue edits the list stored in the dictionary, which is the
  // same object the test inserted.
  list_value->GetList()->SetString(0, "added");
  EXPECT_EQ("added", dict->GetList("list")->GetString(0));
  EXPECT_TRUE(list_value->GetList()->IsSame(inner));

  // Replacing the CefValue's content leaves the dictionary's entry alone.
  list_value->SetBool(true);
  EXPECT_EQ(VTYPE_LIST, dict->GetType("list"));
  EXPECT_TRUE(inner->IsValid());
}

// A container that no one owns is moved into the target on insertion. The caller's reference stays
// valid and now points at the stored entry, so edits flow both ways.
TEST(ValuesTest, SettingAnUnownedContainerHandsItOver) {
  CefRefPtr<CefDictionaryValue> outer = CefDictionaryValue::Create();
  CefRefPtr<CefDictionaryValue> child = CefDictionaryValue::Create();
  child->SetInt("before", 1);
  EXPECT_FALSE(child->IsOwned());
  ASSERT_TRUE(outer->SetDictionary("child", child));
  EXPECT_TRUE(child->IsValid());
  EXPECT_TRUE(child->IsOwned());

  // Changes through the old reference show in the container and back.
  child->SetInt("after", 2);
  EXPECT_EQ(2, outer->GetDictionary("child")->GetInt("after"));
  outer->GetDictionary("child")->SetString("from_outer", "x");
  EXPECT_EQ("x", child->GetString("from_outer"));
  EXPECT_TRUE(child->IsSame(outer->GetDictionary("child")));

  // A second insertion elsewhere stores a copy; the reference stays with
  // its first owner.
  CefRefPtr<CefListValue> other = CefListValue::Create();
  // child is now owned by outer, so this second insertion stores a deep copy: equal in content but
  // a separate object.
  ASSERT_TRUE(other->SetDictionary(0, child));
  EXPECT_FALSE(other->GetDictionary(0)->IsSame(child));
  EXPECT_TRUE(other->GetDictionary(0)->IsEqual(child));
  // The new key shows up only in outer's entry, which proves the list holds an independent copy.
  child->SetInt("later", 3);
  EXPECT_TRUE(outer->GetDictionary("child")->HasKey("later"));
  EXPECT_FALSE(other->GetDictionary(0)->HasKey("later"));

  // Setting an entry to itself keeps it (and the references to it).
  ASSERT_TRUE(outer->SetDictionary("child", outer->GetDictionary("child")));
  EXPECT_TRUE(child->IsValid());
  EXPECT_TRUE(child->IsSame(outer->GetDictionary("child")));
}

// A CefValue can own a container the same way a dictionary does, and it passes that container on
// when it is itself stored.
TEST(ValuesTest, ContainersTakeOverValuesThroughCefValue) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  CefRefPtr<CefValue> holder = CefValue::Create();
  // The holder becomes the list's owner: the list reports owned, while the holder itself, stored
  // nowhere, does not.
  ASSERT_TRUE(holder->SetList(list));
  EXPECT_TRUE(list->IsOwned());
  EXPECT_FALSE(holder->IsOwned());
  list->SetInt(0, 5);
  EXPECT_EQ(5, holder->GetList()->GetInt(0));

  // The CefValue's list moves on into the dictionary.
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  // Storing the holder moves its list into the dictionary. The holder is then a view of the
  // dictionary's entry and reports owned.
  ASSERT_TRUE(dict->SetValue("list", holder));
  EXPECT_TRUE(holder->IsOwned());
  // Index 1 on the one-entry list grows it to two entries, which the size check below relies on.
  list->SetInt(1, 6);
  EXPECT_EQ(6, dict->GetList("list")->GetInt(1));
  EXPECT_TRUE(holder->GetList()->IsSame(dict->GetList("list")));

  // When the CefValue takes another value, its old list (now the
  // dictionary's) is unaffected.
  holder->SetNull();
  EXPECT_TRUE(list->IsValid());
  EXPECT_EQ(2u, dict->GetList("list")->GetSize());
}

// Each way an entry can leave its container invalidates the references to it: Remove, replacement
// by another type, Clear, list Remove, shrinking with SetSize and replacement by a new value of
// the same type.
TEST(ValuesTest, RemovedOrReplacedEntriesInvalidateTheirReferences) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetDictionary("a", CefDictionaryValue::Create());
  dict->SetList("b", CefListValue::Create());
  dict->SetBinary("c", CefBinaryValue::Create("xyz", 3));
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetDictionary(0, CefDictionaryValue::Create());
  list->SetDictionary(1, CefDictionaryValue::Create());
  list->SetDictionary(2, CefDictionaryValue::Create());

  CefRefPtr<CefDictionaryValue> a = dict->GetDictionary("a");
  CefRefPtr<CefListValue> b = dict->GetList("b");
  CefRefPtr<CefBinaryValue> c = dict->GetBinary("c");
  CefRefPtr<CefValue> b_value = dict->GetValue("b");
  CefRefPtr<CefDictionaryValue> first = list->GetDictionary(0);
  CefRefPtr<CefDictionaryValue> second = list->GetDictionary(1);
  CefRefPtr<CefDictionaryValue> third = list->GetDictionary(2);
  EXPECT_EQ(3u, c->GetSize());

  EXPECT_TRUE(dict->Remove("a"));
  EXPECT_FALSE(a->IsValid());
  EXPECT_TRUE(dict->SetInt("b", 1));  // replaced by another type
  EXPECT_FALSE(b->IsValid());
  // A CefValue that wraps the replaced list is invalidated too, and then reports VTYPE_INVALID
  // rather than a stale type.
  EXPECT_FALSE(b_value->IsValid());
  EXPECT_EQ(VTYPE_INVALID, b_value->GetType());
  // Clear invalidates every entry at once, including the binary that was never touched.
  EXPECT_TRUE(dict->Clear());
  EXPECT_FALSE(c->IsValid());

  EXPECT_TRUE(list->Remove(0));
  EXPECT_FALSE(first->IsValid());
  EXPECT_TRUE(second->IsValid());
  EXPECT_TRUE(second->IsSame(list->GetDictionary(0)));  // moved down
  // After the earlier Remove, the list holds second at 0 and third at 1, so shrinking to one entry
  // invalidates only third.
  EXPECT_TRUE(list->SetSize(1));
  EXPECT_FALSE(third->IsValid());
  EXPECT_TRUE(second->IsValid());
  // Replacing index 0 with a new dictionary invalidates second, even though the type stays the
  // same.
  EXPECT_TRUE(list->SetDictionary(0, CefDictionaryValue::Create()));
  EXPECT_FALSE(second->IsValid());
}

// Releasing a tree's root invalidates references at every depth below it, including a grandchild
// two levels down and a CefValue view.
TEST(ValuesTest, ReferencesDieWithTheirOwner) {
  CefRefPtr<CefDictionaryValue> grandchild;
  CefRefPtr<CefListValue> child;
  CefRefPtr<CefValue> view;
  {
    CefRefPtr<CefDictionaryValue> root = CefDictionaryValue::Create();
    root->SetList("child", CefListValue::Create());
    root->GetList("child")->SetDictionary(0, CefDictionaryValue::Create());
    child = root->GetList("child");
    grandchild = child->GetDictionary(0);
    view = root->GetValue("child");
    EXPECT_TRUE(grandchild->IsValid());
  }
  EXPECT_FALSE(child->IsValid());
  EXPECT_FALSE(grandchild->IsValid());
  EXPECT_FALSE(view->IsValid());
}

// Once invalid, a value fails every call without effect. Setters and queries return false, sizes
// return 0, lookups return nullptr or VTYPE_INVALID, and string getters return an empty string.
TEST(ValuesTest, InvalidReferencesFailCleanly) {
  CefRefPtr<CefDictionaryValue> root = CefDictionaryValue::Create();
  root->SetDictionary("d", CefDictionaryValue::Create());
  root->SetList("l", CefListValue::Create());
  root->SetBinary("b", CefBinaryValue::Create("ab", 2));
  CefRefPtr<CefDictionaryValue> d = root->GetDictionary("d");
  CefRefPtr<CefListValue> l = root->GetList("l");
  CefRefPtr<CefBinaryValue> b = root->GetBinary("b");
  CefRefPtr<CefValue> v = root->GetValue("d");
  // This drops the only reference to the root, which ends the whole tree.
  root = nullptr;

  EXPECT_FALSE(d->IsValid());
  EXPECT_FALSE(d->IsOwned());
  EXPECT_FALSE(d->IsReadOnly());
  EXPECT_FALSE(d->SetInt("x", 1));
  EXPECT_FALSE(d->SetDictionary("x", CefDictionaryValue::Create()));
  EXPECT_FALSE(d->Remove("x"));
  EXPECT_FALSE(d->Clear());
  EXPECT_FALSE(d->HasKey("x"));
  CefDictionaryValue::KeyList keys = {"stale"};
  EXPECT_FALSE(d->GetKeys(keys));
  // GetKeys empties its output even when it fails, so no stale key survives.
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(0u, d->GetSize());
  EXPECT_EQ(VTYPE_INVALID, d->GetType("x"));
  EXPECT_EQ(nullptr, d->GetValue("x"));
  EXPECT_EQ(nullptr, d->Copy(false));
  // An invalid value is neither equal to nor the same as itself.
  EXPECT_FALSE(d->IsEqual(d));
  EXPECT_FALSE(d->IsSame(d));

  EXPECT_FALSE(l->SetSize(3));
  EXPECT_FALSE(l->SetString(0, "x"));
  EXPECT_EQ(0u, l->GetSize());
  EXPECT_EQ(nullptr, l->Copy());
  EXPECT_EQ("", l->GetString(0).ToString());

  char buffer[4] = {};
  // GetData copies nothing from an invalid binary and reports 0 bytes.
  EXPECT_EQ(0u, b->GetData(buffer, sizeof(buffer), 0));
  EXPECT_EQ(0u, b->GetSize());
  EXPECT_EQ(nullptr, b->GetRawData());
  EXPECT_EQ(nullptr, b->Copy());

  EXPECT_FALSE(v->IsValid());
  EXPECT_EQ(nullptr, v->GetDictionary());
  EXPECT_EQ(nullptr, v->Copy());

  // An invalid value cannot be stored anywhere.
  CefRefPtr<CefListValue> target = CefListValue::Create();
  // Inserting an invalid value, or a null one, is refused, and the target list does not grow.
  EXPECT_FALSE(target->SetDictionary(0, d));
  EXPECT_FALSE(target->SetValue(0, v));
  EXPECT_FALSE(target->SetBinary(0, b));
  EXPECT_FALSE(target->SetList(0, nullptr));
  EXPECT_EQ(0u, target->GetSize());
}

// Inserting a dictionary into itself stores a copy taken before the insertion. The copy therefore
// has "n" but no "self", and the original stays unowned.
TEST(ValuesTest, InsertingAContainerIntoItselfStoresACopy) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("n", 1);
  ASSERT_TRUE(dict->SetDictionary("self", dict));
  EXPECT_FALSE(dict->IsOwned());
  CefRefPtr<CefDictionaryValue> copy = dict->GetDictionary("self");
  EXPECT_EQ(1, copy->GetInt("n"));
  EXPECT_FALSE(copy->HasKey("self"));

  // The same one level down: the root held by a CefValue.
  CefRefPtr<CefValue> root = CefValue::Create();
  root->SetList(CefListValue::Create());
  CefRefPtr<CefListValue> list = root->GetList();
  list->SetList(0, CefListValue::Create());
  CefRefPtr<CefListValue> nested = list->GetList(0);
  // root's list is an ancestor of nested, so nested receives a copy while root keeps its own list.
  ASSERT_TRUE(nested->SetValue(0, root));
  EXPECT_TRUE(list->IsValid());
  EXPECT_EQ(VTYPE_LIST, root->GetType());
  EXPECT_TRUE(root->GetList()->IsSame(list));
  EXPECT_EQ(VTYPE_LIST, nested->GetType(0));
  EXPECT_FALSE(nested->GetList(0)->IsSame(list));
}

// IsEqual compares whole trees, including value types and binary bytes, while IsSame compares
// object identity.
TEST(ValuesTest, EqualityIsDeepAndCopiesAreIndependent) {
  CefRefPtr<CefDictionaryValue> a = CefDictionaryValue::Create();
  a->SetString("name", "x");
  a->SetList("items", CefListValue::Create());
  a->GetList("items")->SetDouble(0, 1.5);
  a->GetList("items")->SetDictionary(1, CefDictionaryValue::Create());
  a->GetList("items")->GetDictionary(1)->SetBinary(
      "blob", CefBinaryValue::Create("\x01\x02", 2));

  // Copy(false) makes a full deep copy that no container owns.
  CefRefPtr<CefDictionaryValue> b = a->Copy(false);
  EXPECT_TRUE(a->IsEqual(b));
  EXPECT_FALSE(a->IsSame(b));
  EXPECT_FALSE(b->IsOwned());

  // Changing one byte deep inside the tree breaks equality, and restoring it makes the trees equal
  // again.
  b->GetList("items")->GetDictionary(1)->SetBinary(
      "blob", CefBinaryValue::Create("\x01\x03", 2));
  EXPECT_FALSE(a->IsEqual(b));
  b->GetList("items")->GetDictionary(1)->SetBinary(
      "blob", CefBinaryValue::Create("\x01\x02", 2));
  EXPECT_TRUE(a->IsEqual(b));
  // Even with the value restored as a number, an int and a double never compare equal.
  b->GetList("items")->SetInt(0, 1);  // 1 is not 1.5, and int is not double
  EXPECT_FALSE(a->IsEqual(b));
  b->GetList("items")->SetDouble(0, 1.5);
  // An extra key breaks equality in both directions, even when its value is an empty string.
  b->SetString("extra", "");
  EXPECT_FALSE(a->IsEqual(b));
  EXPECT_FALSE(b->IsEqual(a));

  CefRefPtr<CefValue> int_value = CefValue::Create();
  CefRefPtr<CefValue> double_value = CefValue::Create();
  int_value->SetInt(1);
  double_value->SetDouble(1.0);
  EXPECT_FALSE(int_value->IsEqual(double_value));
  EXPECT_TRUE(int_value->IsEqual(int_value->Copy()));
  // Each Copy call yields a new object, so IsSame holds only for the value compared with itself.
  EXPECT_FALSE(int_value->IsSame(int_value->Copy()));
  EXPECT_TRUE(int_value->IsSame(int_value));

  CefRefPtr<CefValue> holder = CefValue::Create();
  holder->SetDictionary(a->Copy(false));
  // Copying a CefValue deep-copies the dictionary it holds, so the removal below affects only the
  // copy.
  CefRefPtr<CefValue> holder_copy = holder->Copy();
  EXPECT_TRUE(holder->IsEqual(holder_copy));
  holder_copy->GetDictionary()->Remove("name");
  EXPECT_FALSE(holder->IsEqual(holder_copy));
  EXPECT_TRUE(holder->GetDictionary()->HasKey("name"));
}

// Copy(true) drops empty dictionaries and lists, bottom up. "nest" holds only an empty list, so it
// becomes empty and is dropped. "kept" keeps its null at index 0 but loses the empty list at index
// 1, leaving size 1.
TEST(ValuesTest, CopyCanDropEmptyChildren) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetDictionary("empty", CefDictionaryValue::Create());
  dict->SetList("empty_list", CefListValue::Create());
  dict->SetDictionary("nest", CefDictionaryValue::Create());
  dict->GetDictionary("nest")->SetList("only_empty", CefListValue::Create());
  dict->SetList("kept", CefListValue::Create());
  dict->GetList("kept")->SetNull(0);
  dict->GetList("kept")->SetList(1, CefListValue::Create());

  CefRefPtr<CefDictionaryValue> full = dict->Copy(false);
  EXPECT_TRUE(full->IsEqual(dict));
  CefRefPtr<CefDictionaryValue> trimmed = dict->Copy(true);
  CefDictionaryValue::KeyList keys;
  trimmed->GetKeys(keys);
  EXPECT_EQ((CefDictionaryValue::KeyList{"kept"}), keys);
  EXPECT_EQ(1u, trimmed->GetList("kept")->GetSize());
}

TEST(ValuesTest, ReadOnlyValuesRefuseChanges) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 1);
  list->SetDictionary(1, CefDictionaryValue::Create());
  list->GetDictionary(1)->SetString("k", "v");
  // MakeReadOnly applies to the whole tree, so nested dictionaries and CefValue views taken
  // afterwards are read-only too.
  cef_internal::MakeReadOnly(list);

  EXPECT_TRUE(list->IsReadOnly());
  // Every mutator returns false on a read-only value and leaves the content unchanged.
  EXPECT_FALSE(list->SetInt(0, 2));
  EXPECT_FALSE(list->SetSize(0));
  EXPECT_FALSE(list->Remove(0));
  EXPECT_FALSE(list->Clear());
  EXPECT_EQ(1, list->GetInt(0));
  CefRefPtr<CefDictionaryValue> inner = list->GetDictionary(1);
  EXPECT_TRUE(inner->IsReadOnly());
  EXPECT_FALSE(inner->SetString("k", "changed"));
  EXPECT_FALSE(inner->Remove("k"));
  EXPECT_EQ("v", inner->GetString("k"));
  CefRefPtr<CefValue> entry = list->GetValue(0);
  EXPECT_TRUE(entry->IsReadOnly());
  EXPECT_FALSE(entry->SetInt(5));

  // A read-only value stored elsewhere is copied, and the copy is writable.
  CefRefPtr<CefDictionaryValue> target = CefDictionaryValue::Create();
  // A read-only container cannot be handed over, so storing it makes a writable copy, and writes
  // to that copy do not reach the original.
  ASSERT_TRUE(target->SetList("copy", list));
  EXPECT_FALSE(target->GetList("copy")->IsReadOnly());
  EXPECT_TRUE(target->GetList("copy")->SetInt(0, 9));
  EXPECT_EQ(1, list->GetInt(0));
  EXPECT_FALSE(list->Copy()->IsReadOnly());

  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetString("fixed");
  // MakeReadOnly works on a plain CefValue as well.
  cef_internal::MakeReadOnly(value);
  EXPECT_FALSE(value->SetNull());
  EXPECT_EQ("fixed", value->GetString());
}

// Create copies the caller's bytes, so changing the source array afterwards does not show in the
// blob.
TEST(ValuesTest, BinaryValuesCopyTheirBytes) {
  char bytes[] = {'a', 'b', 'c', 'd'};
  CefRefPtr<CefBinaryValue> binary = CefBinaryValue::Create(bytes, 4);
  bytes[0] = 'z';
  char out[8] = {};
  EXPECT_EQ(4u, binary->GetSize());
  // GetData(buffer, size, offset) copies at most size bytes starting at offset. With offset 1 and
  // room for 8 it returns 3 (4 - 1), and with offset 4, equal to the size, it returns 0.
  EXPECT_EQ(2u, binary->GetData(out, 2, 1));
  EXPECT_EQ('b', out[0]);
  EXPECT_EQ('c', out[1]);
  EXPECT_EQ(3u, binary->GetData(out, sizeof(out), 1));
  EXPECT_EQ(0u, binary->GetData(out, sizeof(out), 4));
  EXPECT_EQ('a', static_cast<const char*>(binary->GetRawData())[0]);

  // A null pointer is refused when a size is given, but a null pointer with size 0 makes an empty
  // blob.
  EXPECT_EQ(nullptr, CefBinaryValue::Create(nullptr, 3));
  CefRefPtr<CefBinaryValue> empty = CefBinaryValue::Create(nullptr, 0);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0u, empty->GetSize());
  EXPECT_TRUE(binary->IsEqual(binary->Copy()));
  EXPECT_FALSE(binary->IsEqual(empty));

  CefRefPtr<CefValue> holder = CefValue::Create();
  // The holder takes ownership of the blob, so replacing the holder's content with an int
  // invalidates it.
  ASSERT_TRUE(holder->SetBinary(binary));
  EXPECT_TRUE(binary->IsOwned());
  EXPECT_TRUE(holder->GetBinary()->IsSame(binary));
  holder->SetInt(0);
  EXPECT_FALSE(binary->IsValid());
}

TEST(ValuesTest, TreesMayMoveBetweenThreads) {
  // One tree built on one thread, read and dropped on another, with
  // references released on both; the counts must stay balanced.
  for (int round = 0; round < 50; ++round) {
    CefRefPtr<CefDictionaryValue> root = CefDictionaryValue::Create();
    for (int i = 0; i < 20; ++i) {
      root->SetList(std::to_string(i), CefListValue::Create());
      root->GetList(std::to_string(i))->SetInt(0, i);
    }
    CefRefPtr<CefListValue> watched = root->GetList("7");
    int sum = 0;
    // The lambda moves the root in, so the reader thread holds the only reference and releases the
    // tree there. The sum of 0 through 19 is 190.
    std::thread reader([&sum, moved = std::move(root)]() mutable {
      for (int i = 0; i < 20; ++i)
        sum += moved->GetList(std::to_string(i))->GetInt(0);
      moved = nullptr;
    });
    reader.join();
    EXPECT_EQ(190, sum);
    EXPECT_FALSE(watched->IsValid());
  }
}

}  // namespace
