// Engine-side access to the value classes of cef_values.h.
//
// A value tree is made of nodes (binary, dictionary, list). Each node has one
// strong owner: the API reference that created it, a CefValue, or the entry of
// the container node it belongs to (a std::shared_ptr). All other API
// references watch it through a std::weak_ptr, which is what makes them
// invalid once the owner drops it.

#ifndef QUILLON_CEF_ENGINE_VALUES_IMPL_H_
#define QUILLON_CEF_ENGINE_VALUES_IMPL_H_

#include <map>
#include <memory>
#include <vector>

#include "cef_values.h"

namespace cef_internal {

struct ValueNode {
  explicit ValueNode(cef_value_type_t node_type) : type(node_type) {}
  virtual ~ValueNode() = default;

  // VTYPE_BINARY, VTYPE_DICTIONARY or VTYPE_LIST.
  const cef_value_type_t type;
  // The container node whose entry owns this node; null when the owner is an
  // API reference or a CefValue. Cleared when the entry lets go.
  ValueNode* parent = nullptr;
  bool read_only = false;

  DISALLOW_COPY_AND_ASSIGN(ValueNode);
};

// One value: a simple type inline, or a node.
struct ValueData {
  cef_value_type_t type = VTYPE_NULL;
  bool bool_value = false;
  int int_value = 0;
  double double_value = 0;
  CefString string_value;
  std::shared_ptr<ValueNode> node;
};

struct BinaryNode : ValueNode {
  BinaryNode() : ValueNode(VTYPE_BINARY) {}
  std::vector<unsigned char> bytes;
};

struct DictionaryNode : ValueNode {
  DictionaryNode() : ValueNode(VTYPE_DICTIONARY) {}
  ~DictionaryNode() override;

  // The entry at |key|, or null.
  const ValueData* Find(const CefString& key) const;
  // Adds or replaces the entry (becoming the parent of its node); a replaced
  // node dies unless someone else keeps it alive.
  void Store(const CefString& key, ValueData data);

  std::map<CefString, ValueData> items;
};

struct ListNode : ValueNode {
  ListNode() : ValueNode(VTYPE_LIST) {}
  ~ListNode() override;

  const ValueData* Find(size_t index) const;
  // As DictionaryNode::Store; an index past the end grows the list with nulls.
  void Store(size_t index, ValueData data);

  std::vector<ValueData> items;
};

// Deep comparison.
bool ValueDataEquals(const ValueData& a, const ValueData& b);
// Deep, writable copy; with |exclude_empty_children| empty dictionaries and
// lists inside containers are left out (recursively).
ValueData CopyValueData(const ValueData& data, bool exclude_empty_children);

// Reads the content of |value|, sharing its node; false when |value| is null
// or invalid.
bool GetValueData(CefRefPtr<CefValue> value, ValueData* out);
// A new unowned CefValue that takes over |data| and its node (which must not
// have another owner).
CefRefPtr<CefValue> CreateValue(ValueData data);

// Make a value and everything below it read-only, for values handed to the
// program that it must not change (received process message arguments).
void MakeReadOnly(CefRefPtr<CefValue> value);
void MakeReadOnly(CefRefPtr<CefDictionaryValue> value);
void MakeReadOnly(CefRefPtr<CefListValue> value);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_VALUES_IMPL_H_
