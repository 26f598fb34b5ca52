/*
 * Implements the CEF value API objects (generic value, binary, dictionary, list) on top of a tree
 * of shared nodes that hold binary bytes and container items. Each API object reaches its node
 * through a NodeRef: a strong reference when it owns the node, or a weak view when the node lives
 * inside a container or another value. Getters hand out weak views, so a view turns invalid once
 * its entry is overwritten, removed or its container dies. Storing a binary, dictionary or list
 * moves the node when the source owns it, is writable and would not form a cycle; otherwise it
 * stores a deep copy. Store sets each child's parent link and Detach clears it, so the ancestor
 * walk used for cycle checks stays accurate, and read-only flags are pushed down the tree by
 * SetReadOnlyRecursive.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "values_impl.h"

namespace cef_internal {

namespace {

// A reference from an API object to a node: strong when the API object is the
// node's owner, weak otherwise.
template <class T>
class NodeRef {
 public:
  NodeRef() = default;
  // With owner false the reference does not keep the node alive, so Get returns null as soon as
  // the last strong holder lets go.
  NodeRef(std::shared_ptr<T> node, bool owner) {
    if (owner)
      strong_ = std::move(node);
    else
      weak_ = std::move(node);
  }

  // Null once the node has died.
  std::shared_ptr<T> Get() const { return strong_ ? strong_ : weak_.lock(); }
  // True only while this reference holds the node strongly; it turns false after HandOver.
  bool IsOwner() const { return strong_ != nullptr; }

  // Gives the node to a new owner; this reference goes on watching it.
  std::shared_ptr<T> HandOver() {
    // weak_ is filled before strong_ is moved out, so Get keeps finding the node through its new
    // holder; strong_ is null afterwards, which makes IsOwner false.
    weak_ = strong_;
    return std::move(strong_);
  }

 private:
  // At most one of these two refers to a node: the constructor fills one of them and HandOver
  // swaps strong for weak.
  std::shared_ptr<T> strong_;
  std::weak_ptr<T> weak_;
};

// Marks the node and every descendant reachable through container items; entries without a node,
// such as ints or strings, are skipped.
void SetReadOnlyRecursive(ValueNode* node) {
  node->read_only = true;
  if (node->type == VTYPE_DICTIONARY) {
    for (auto& item : static_cast<DictionaryNode*>(node)->items) {
      if (item.second.node)
        SetReadOnlyRecursive(item.second.node.get());
    }
  } else if (node->type == VTYPE_LIST) {
    for (auto& item : static_cast<ListNode*>(node)->items) {
      if (item.node)
        SetReadOnlyRecursive(item.node.get());
    }
  }
}

// True only for a dictionary or list with no items; binaries, including empty ones, and simple
// values give false. Node types are assumed to carry a node.
bool IsEmptyContainer(const ValueData& data) {
  if (data.type == VTYPE_DICTIONARY)
    return static_cast<DictionaryNode*>(data.node.get())->items.empty();
  if (data.type == VTYPE_LIST)
    return static_cast<ListNode*>(data.node.get())->items.empty();
  return false;
}

// Deep-copies bytes or items into a fresh node, which keeps whatever parent and read_only values a
// new node starts with. Types without a node give null.
std::shared_ptr<ValueNode> CopyNode(const ValueNode& node,
                                    bool exclude_empty_children) {
  switch (node.type) {
    case VTYPE_BINARY: {
      auto copy = std::make_shared<BinaryNode>();
      copy->bytes = static_cast<const BinaryNode&>(node).bytes;
      return copy;
    }
    case VTYPE_DICTIONARY: {
      auto copy = std::make_shared<DictionaryNode>();
      for (const auto& item : static_cast<const DictionaryNode&>(node).items) {
        // The child is copied with exclusion applied before it is tested, so a container holding
        // only empty containers shrinks to empty and is dropped too: {"a": {"b": []}} copies as
        // {}.
        ValueData child = CopyValueData(item.second, exclude_empty_children);
        if (exclude_empty_children && IsEmptyContainer(child))
          continue;
        copy->Store(item.first, std::move(child));
      }
      return copy;
    }
    case VTYPE_LIST: {
      auto copy = std::make_shared<ListNode>();
      for (const auto& item : static_cast<const ListNode&>(node).items) {
        ValueData child = CopyValueData(item, exclude_empty_children);
        if (exclude_empty_children && IsEmptyContainer(child))
          continue;
        // Storing at the current size appends, so skipped entries close up the indices: [1, [], 2]
        // copies as [1, 2] when excluding empty children.
        copy->Store(copy->items.size(), std::move(child));
      }
      return copy;
    }
    default:
      return nullptr;
  }
}

// True when |node| is |container| or one of its ancestors, i.e. when storing
// |node| inside |container| would make a cycle.
bool IsSelfOrAncestor(const ValueNode* node, const ValueNode* container) {
  // Walks up from the container through the parent links; a null container, which is how a
  // CefValue target is passed, gives false at once.
  for (const ValueNode* n = container; n; n = n->parent) {
    if (n == node)
      return true;
  }
  return false;
}

// The node to store in |container| (null for a CefValue) for the object that
// |source| refers to: the object itself when |source| owns it, else a copy.
// A read-only object is copied too, so that the copy is writable like the
// container it joins.
template <class T>
std::shared_ptr<ValueNode> TakeNode(NodeRef<T>* source, ValueNode* container) {
  // A source whose node has died yields null, and callers that already checked it is alive never
  // reach that case.
  std::shared_ptr<T> node = source->Get();
  if (!node)
    return nullptr;
  // Only the owner may give its node away; a non-owning reference views a node that already sits
  // in another tree, so it gets a copy. The ancestor test makes d.SetDictionary("x", d) store a
  // copy of d instead of d itself.
  if (source->IsOwner() && !node->read_only &&
      !IsSelfOrAncestor(node.get(), container)) {
    // The source keeps watching the moved node, so afterwards it reports IsOwned and its edits
    // change the stored entry.
    return source->HandOver();
  }
  // The source's node is left untouched; the copy has no parent until the caller's Store sets one.
  return CopyNode(*node, false);
}

// Lets go of the node of an entry that is about to be overwritten or erased.
void Detach(ValueData* entry) {
  // Only the parent link is cleared, so a node that outlives its entry, for example one held by a
  // running call, no longer leads IsSelfOrAncestor into the container it has left.
  if (entry->node)
    entry->node->parent = nullptr;
}

// Every field other than the type keeps its ValueData default.
ValueData MakeData(cef_value_type_t type) {
  ValueData data;
  data.type = type;
  return data;
}

// The three types whose content lives in a separate node instead of ValueData's simple fields.
bool IsNodeType(cef_value_type_t type) {
  return type == VTYPE_BINARY || type == VTYPE_DICTIONARY || type == VTYPE_LIST;
}

// API object for a byte buffer; owned when built by Create or Copy, a weak view when obtained from
// a container or value.
class BinaryValueImpl : public CefBinaryValue {
 public:
  BinaryValueImpl(std::shared_ptr<BinaryNode> node, bool owner)
      : ref_(std::move(node), owner) {}

  NodeRef<BinaryNode>* ref() { return &ref_; }

  bool IsValid() override { return ref_.Get() != nullptr; }
  // True for a live view of a node held elsewhere, such as one returned by GetBinary or one whose
  // node has been handed over by storing.
  bool IsOwned() override { return IsValid() && !ref_.IsOwner(); }

  bool IsSame(CefRefPtr<CefBinaryValue> that) override {
    if (!that)
      return false;
    auto node = ref_.Get();
    // Identity means sharing one node; an invalid object is never the same as anything, not even
    // another invalid one.
    return node && node == Impl(that)->ref_.Get();
  }

  bool IsEqual(CefRefPtr<CefBinaryValue> that) override {
    if (!that)
      return false;
    auto node = ref_.Get();
    auto other = Impl(that)->ref_.Get();
    // Compares contents byte by byte; if either side is invalid the result is false.
    return node && other && node->bytes == other->bytes;
  }

  CefRefPtr<CefBinaryValue> Copy() override {
    auto node = ref_.Get();
    if (!node)
      return nullptr;
    // The copy is a new owned node, independent of any container the original sits in.
    return new BinaryValueImpl(
        std::static_pointer_cast<BinaryNode>(CopyNode(*node, false)), true);
  }

  const void* GetRawData() override {
    auto node = ref_.Get();
    // Gives null for an empty buffer rather than a pointer into an empty vector.
    return node && !node->bytes.empty() ? node->bytes.data() : nullptr;
  }

  size_t GetSize() override {
    auto node = ref_.Get();
    return node ? node->bytes.size() : 0;
  }

  size_t GetData(void* buffer,
                 size_t buffer_size,
                 size_t data_offset) override {
    auto node = ref_.Get();
    if (!node || !buffer || data_offset >= node->bytes.size())
      return 0;
    // Copies what is left after the offset, bounded by the buffer: with 10 bytes, offset 4 and an
    // 8-byte buffer, count is min(8, 6) = 6.
    size_t count = std::min(buffer_size, node->bytes.size() - data_offset);
    std::memcpy(buffer, node->bytes.data() + data_offset, count);
    return count;
  }

  static BinaryValueImpl* Impl(const CefRefPtr<CefBinaryValue>& value) {
    // The cast is unchecked: every CefBinaryValue passed in must have been made in this file.
    return static_cast<BinaryValueImpl*>(value.get());
  }

 private:
  NodeRef<BinaryNode> ref_;

  IMPLEMENT_REFCOUNTING(BinaryValueImpl);
};

// API object for a single value of any type; simple content is kept in data_, and a binary,
// dictionary or list is reached through node_.
class ValueImpl : public CefValue {
 public:
  // |data| gives the type and simple content; |node| the binary, dictionary
  // or list for those types.
  ValueImpl(const ValueData& data, NodeRef<ValueNode> node, bool read_only)
      : node_(std::move(node)), read_only_(read_only) {
    // Only the simple fields are copied; any node is held in node_ instead, so the owner/view
    // choice is made by the caller.
    data_.type = data.type;
    data_.bool_value = data.bool_value;
    data_.int_value = data.int_value;
    data_.double_value = data.double_value;
    data_.string_value = data.string_value;
  }

  static ValueImpl* Impl(const CefRefPtr<CefValue>& value) {
    return static_cast<ValueImpl*>(value.get());
  }

  NodeRef<ValueNode>* node_ref() { return &node_; }
  bool HoldsNode() const { return IsNodeType(data_.type); }
  // Marks both this object and the node tree, so other views of the same node also see read-only
  // through the node flag.
  void MakeReadOnly() {
    read_only_ = true;
    if (auto node = node_.Get())
      SetReadOnlyRecursive(node.get());
  }

  // The content with the node shared; false when invalid.
  bool Read(ValueData* out) {
    // Fails for a node type whose node has died; on success the caller shares the live node and
    // does not copy it.
    if (!IsValid())
      return false;
    *out = data_;
    out->node = node_.Get();
    return true;
  }

  // Simple values are always valid; node types are valid only while their node is alive.
  bool IsValid() override { return !HoldsNode() || node_.Get() != nullptr; }

  bool IsOwned() override {
    return HoldsNode() && !node_.IsOwner() && node_.Get() != nullptr;
  }

  // Read-only comes either from this object's own flag, as passed in from a read-only container by
  // GetValue, or from the node's flag.
  bool IsReadOnly() override {
    if (read_only_)
      return true;
    auto node = node_.Get();
    return node && node->read_only;
  }

  bool IsSame(CefRefPtr<CefValue> that) override {
    if (!that)
      return false;
    // Distinct objects with simple content are never the same, even when equal; only node types
    // can share identity.
    if (that.get() == this)
      return true;
    if (!HoldsNode())
      return false;
    auto node = node_.Get();
    return node && node == Impl(that)->node_.Get();
  }

  bool IsEqual(CefRefPtr<CefValue> that) override {
    ValueData a, b;
    // Content comparison, including a deep walk through nodes; an invalid side makes the result
    // false.
    return that && Read(&a) && Impl(that)->Read(&b) && ValueDataEquals(a, b);
  }

  CefRefPtr<CefValue> Copy() override {
    ValueData data;
    if (!Read(&data))
      return nullptr;
    // The deep copy is owned by the new value and is never shared with this one.
    return CreateValue(CopyValueData(data, false));
  }

  cef_value_type_t GetType() override {
    return IsValid() ? data_.type : VTYPE_INVALID;
  }

  // These getters skip the validity check; that is sound because only node types can be invalid.
  bool GetBool() override {
    return data_.type == VTYPE_BOOL && data_.bool_value;
  }

  int GetInt() override {
    return data_.type == VTYPE_INT ? data_.int_value : 0;
  }

  double GetDouble() override {
    if (data_.type == VTYPE_DOUBLE)
      return data_.double_value;
    // Ints widen to double, so int 3 reads as 3.0; every other type reads as 0.
    return data_.type == VTYPE_INT ? data_.int_value : 0;
  }

  CefString GetString() override {
    return data_.type == VTYPE_STRING ? data_.string_value : CefString();
  }

  CefRefPtr<CefBinaryValue> GetBinary() override;
  CefRefPtr<CefDictionaryValue> GetDictionary() override;
  CefRefPtr<CefListValue> GetList() override;

  bool SetNull() override { return SetSimple(MakeData(VTYPE_NULL)); }

  bool SetBool(bool value) override {
    ValueData data = MakeData(VTYPE_BOOL);
    data.bool_value = value;
    return SetSimple(data);
  }

  bool SetInt(int value) override {
    ValueData data = MakeData(VTYPE_INT);
    data.int_value = value;
    return SetSimple(data);
  }

  bool SetDouble(double value) override {
    ValueData data = MakeData(VTYPE_DOUBLE);
    data.double_value = value;
    return SetSimple(data);
  }

  bool SetString(const CefString& value) override {
    ValueData data = MakeData(VTYPE_STRING);
    data.string_value = value;
    return SetSimple(data);
  }

  bool SetBinary(CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(CefRefPtr<CefListValue> value) override;

 private:
  // Also used on a value handed out by GetValue: for a simple entry this changes only the copy,
  // and for a node entry it just stops viewing it, so the container never changes.
  bool SetSimple(const ValueData& data) {
    if (IsReadOnly())
      return false;
    data_ = data;
    // Dropping an owned node here invalidates the references to it.
    node_ = NodeRef<ValueNode>();
    return true;
  }

  template <class T>
  bool SetNode(cef_value_type_t type, NodeRef<T>* source) {
    auto child = source->Get();
    if (IsReadOnly() || !child)
      return false;
    // Setting the node this value already refers to succeeds without a copy, which would otherwise
    // invalidate views of it.
    if (HoldsNode() && node_.Get() == child)
      return true;
    // A null container skips the cycle test, since a CefValue is not itself a node.
    std::shared_ptr<ValueNode> node = TakeNode(source, nullptr);
    data_ = MakeData(type);
    // The stored node is always owned by this value, whether it was moved in or copied.
    node_ = NodeRef<ValueNode>(std::move(node), true);
    return true;
  }

  // The simple content and type; data_.node is not used.
  ValueData data_;
  // Empty for simple types, strong after CreateValue or SetNode, and weak for values made by
  // MakeValueRef.
  NodeRef<ValueNode> node_;
  bool read_only_;

  IMPLEMENT_REFCOUNTING(ValueImpl);
};

// A view of a container entry: simple content is copied, and any node is watched weakly, so the
// value goes invalid once the entry loses its node. read_only carries the container's flag.
CefRefPtr<CefValue> MakeValueRef(const ValueData& entry, bool read_only) {
  return new ValueImpl(entry, NodeRef<ValueNode>(entry.node, false), read_only);
}

// The getters and setters shared by dictionaries and lists. NodeT provides
// Find(key) and Store(key, data); KeyArg is the interface's key parameter.
template <class Interface, class NodeT, class KeyArg>
class ContainerImpl : public Interface {
 public:
  // Base for dictionary and list API objects, holding the container node through ref_.
  ContainerImpl(std::shared_ptr<NodeT> node, bool owner)
      : ref_(std::move(node), owner) {}

  NodeRef<NodeT>* ref() { return &ref_; }

  bool IsValid() override { return ref_.Get() != nullptr; }
  bool IsOwned() override { return IsValid() && !ref_.IsOwner(); }

  // Reads only the node's flag; there is no per-object flag here as in ValueImpl.
  bool IsReadOnly() override {
    auto node = ref_.Get();
    return node && node->read_only;
  }

  cef_value_type_t GetType(KeyArg key) override {
    std::shared_ptr<NodeT> hold;
    const ValueData* entry = Entry(key, &hold);
    // VTYPE_INVALID covers both a missing key and a dead container.
    return entry ? entry->type : VTYPE_INVALID;
  }

  CefRefPtr<CefValue> GetValue(KeyArg key) override {
    std::shared_ptr<NodeT> hold;
    const ValueData* entry = Entry(key, &hold);
    // A non-null entry implies hold is set, so reading its read_only flag is sound.
    return entry ? MakeValueRef(*entry, hold->read_only) : nullptr;
  }

  bool GetBool(KeyArg key) override {
    std::shared_ptr<NodeT> hold;
    const ValueData* entry = Entry(key, &hold);
    return entry && entry->type == VTYPE_BOOL && entry->bool_value;
  }

  int GetInt(KeyArg key) override {
    std::shared_ptr<NodeT> hold;
    const ValueData* entry = Entry(key, &hold);
    return entry && entry->type == VTYPE_INT ? entry->int_value : 0;
  }

  double GetDouble(KeyArg key) override {
    std::shared_ptr<NodeT> hold;
    const ValueData* entry = Entry(key, &hold);
    if (!entry)
      return 0;
    if (entry->type == VTYPE_DOUBLE)
      return entry->double_value;
    return entry->type == VTYPE_INT ? entry->int_value : 0;
  }

  CefString GetString(KeyArg key) override {
    std::shared_ptr<NodeT> hold;
    const ValueData* entry = Entry(key, &hold);
    return entry && entry->type == VTYPE_STRING ? entry->string_value
                                                : CefString();
  }

  CefRefPtr<CefBinaryValue> GetBinary(KeyArg key) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(KeyArg key) override;
  CefRefPtr<CefListValue> GetList(KeyArg key) override;

  bool SetValue(KeyArg key, CefRefPtr<CefValue> value) override {
    if (!value)
      return false;
    ValueImpl* source = ValueImpl::Impl(value);
    ValueData data;
    // An invalid source, a node type whose node has died, stores nothing.
    if (!source->Read(&data))
      return false;
    // Simple content is stored by copy; node types go through PutNode, so an owned value hands its
    // node over and then watches it in the container.
    if (!source->HoldsNode())
      return Put(key, std::move(data));
    return PutNode(key, data.type, source->node_ref());
  }

  bool SetNull(KeyArg key) override { return Put(key, MakeData(VTYPE_NULL)); }

  bool SetBool(KeyArg key, bool value) override {
    ValueData data = MakeData(VTYPE_BOOL);
    data.bool_value = value;
    return Put(key, std::move(data));
  }

  bool SetInt(KeyArg key, int value) override {
    ValueData data = MakeData(VTYPE_INT);
    data.int_value = value;
    return Put(key, std::move(data));
  }

  bool SetDouble(KeyArg key, double value) override {
    ValueData data = MakeData(VTYPE_DOUBLE);
    data.double_value = value;
    return Put(key, std::move(data));
  }

  bool SetString(KeyArg key, const CefString& value) override {
    ValueData data = MakeData(VTYPE_STRING);
    data.string_value = value;
    return Put(key, std::move(data));
  }

  bool SetBinary(KeyArg key, CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(KeyArg key, CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(KeyArg key, CefRefPtr<CefListValue> value) override;

 protected:
  // The entry at |key|, or null; |hold| keeps the container alive meanwhile.
  const ValueData* Entry(KeyArg key, std::shared_ptr<NodeT>* hold) {
    *hold = ref_.Get();
    // The pointer points into hold's items and stays valid only while hold is kept and the
    // container is unchanged.
    return *hold ? (*hold)->Find(key) : nullptr;
  }

  // The container node when it may be changed, else null.
  std::shared_ptr<NodeT> Writable() {
    // Gives null both for a dead container and for a read-only one, so every mutator fails on
    // either.
    auto node = ref_.Get();
    return node && !node->read_only ? node : nullptr;
  }

  // Compares the whole container with |other|'s.
  bool EqualsNode(NodeRef<NodeT>* other) {
    ValueData a, b;
    // GetClassType comes from the type tag in Interface and is called statically here, not through
    // an object.
    a.type = b.type = Interface::GetClassType();
    a.node = ref_.Get();
    b.node = other->Get();
    // Either side being dead gives false.
    return a.node && b.node && ValueDataEquals(a, b);
  }

  bool Put(KeyArg key, ValueData data) {
    auto node = Writable();
    if (!node)
      return false;
    // Store overwrites any existing entry and detaches that entry's old node.
    node->Store(key, std::move(data));
    return true;
  }

  // Stores the object that |source| refers to as a |type| entry.
  template <class T>
  bool PutNode(KeyArg key, cef_value_type_t type, NodeRef<T>* source) {
    auto node = Writable();
    auto child = source->Get();
    if (!node || !child)
      return false;
    // The lookup is done before TakeNode because a hand-over changes what the source refers to.
    const ValueData* current = node->Find(key);
    // Setting an entry to itself must not replace it by a copy, which would
    // invalidate the references to it.
    if (current && current->node == child)
      return true;
    ValueData data = MakeData(type);
    // Passing the container lets TakeNode copy instead of moving when the child is this container
    // or one of its ancestors: l.SetList(0, l) stores a copy of l as it was before the Store.
    data.node = TakeNode(source, node.get());
    node->Store(key, std::move(data));
    return true;
  }

  // Strong for containers built by Create or Copy, weak for views handed out by getters.
  NodeRef<NodeT> ref_;
};

// Supplies GetClassType to ContainerImpl so EqualsNode can label both sides before comparing.
class DictionaryTypeTag : public CefDictionaryValue {
 public:
  static cef_value_type_t GetClassType() { return VTYPE_DICTIONARY; }
};

class ListTypeTag : public CefListValue {
 public:
  static cef_value_type_t GetClassType() { return VTYPE_LIST; }
};

class DictionaryValueImpl : public ContainerImpl<DictionaryTypeTag,
                                                 DictionaryNode,
                                                 const CefString&> {
 public:
  using ContainerImpl::ContainerImpl;

  static DictionaryValueImpl* Impl(const CefRefPtr<CefDictionaryValue>& v) {
    return static_cast<DictionaryValueImpl*>(v.get());
  }

  bool IsSame(CefRefPtr<CefDictionaryValue> that) override {
    if (!that)
      return false;
    auto node = ref_.Get();
    return node && node == Impl(that)->ref_.Get();
  }

  bool IsEqual(CefRefPtr<CefDictionaryValue> that) override {
    return that && EqualsNode(Impl(that)->ref());
  }

  // exclude_empty_children drops empty dictionaries and lists at every depth, as worked through in
  // CopyNode.
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override {
    auto node = ref_.Get();
    if (!node)
      return nullptr;
    return new DictionaryValueImpl(std::static_pointer_cast<DictionaryNode>(
                                       CopyNode(*node, exclude_empty_children)),
                                   true);
  }

  size_t GetSize() override {
    auto node = ref_.Get();
    return node ? node->items.size() : 0;
  }

  // Each child is detached before the items are cleared, so nodes that are still held elsewhere
  // drop their parent link.
  bool Clear() override {
    auto node = Writable();
    if (!node)
      return false;
    for (auto& item : node->items)
      Detach(&item.second);
    node->items.clear();
    return true;
  }

  bool HasKey(const CefString& key) override {
    auto node = ref_.Get();
    return node && node->items.count(key) != 0;
  }

  bool GetKeys(KeyList& keys) override {
    // keys is emptied even when the call fails on a dead dictionary.
    keys.clear();
    auto node = ref_.Get();
    if (!node)
      return false;
    keys.reserve(node->items.size());
    for (const auto& item : node->items)
      keys.push_back(item.first);
    return true;
  }

  bool Remove(const CefString& key) override {
    auto node = Writable();
    if (!node)
      return false;
    auto it = node->items.find(key);
    // A missing key returns false and leaves the dictionary unchanged.
    if (it == node->items.end())
      return false;
    Detach(&it->second);
    node->items.erase(it);
    return true;
  }

  IMPLEMENT_REFCOUNTING(DictionaryValueImpl);
};

class ListValueImpl : public ContainerImpl<ListTypeTag, ListNode, size_t> {
 public:
  using ContainerImpl::ContainerImpl;

  static ListValueImpl* Impl(const CefRefPtr<CefListValue>& v) {
    return static_cast<ListValueImpl*>(v.get());
  }

  bool IsSame(CefRefPtr<CefListValue> that) override {
    if (!that)
      return false;
    auto node = ref_.Get();
    return node && node == Impl(that)->ref_.Get();
  }

  bool IsEqual(CefRefPtr<CefListValue> that) override {
    return that && EqualsNode(Impl(that)->ref());
  }

  CefRefPtr<CefListValue> Copy() override {
    auto node = ref_.Get();
    if (!node)
      return nullptr;
    return new ListValueImpl(
        std::static_pointer_cast<ListNode>(CopyNode(*node, false)), true);
  }

  bool SetSize(size_t size) override {
    auto node = Writable();
    if (!node)
      return false;
    // This loop runs only when shrinking; growing only pads through resize.
    for (size_t i = size; i < node->items.size(); ++i)
      Detach(&node->items[i]);
    node->items.resize(size);
    return true;
  }

  size_t GetSize() override {
    auto node = ref_.Get();
    return node ? node->items.size() : 0;
  }

  bool Clear() override { return SetSize(0); }

  bool Remove(size_t index) override {
    auto node = Writable();
    if (!node || index >= node->items.size())
      return false;
    Detach(&node->items[index]);
    // Later entries move down one index; views taken earlier follow their node, not their index.
    node->items.erase(node->items.begin() + index);
    return true;
  }

  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

template <class Interface, class NodeT, class KeyArg>
CefRefPtr<CefBinaryValue> ContainerImpl<Interface, NodeT, KeyArg>::GetBinary(
    KeyArg key) {
  std::shared_ptr<NodeT> hold;
  const ValueData* entry = Entry(key, &hold);
  // Both a missing entry and a type mismatch give null.
  if (!entry || entry->type != VTYPE_BINARY)
    return nullptr;
  // The result is a non-owning view; storing it elsewhere copies the node instead of moving it.
  return new BinaryValueImpl(std::static_pointer_cast<BinaryNode>(entry->node),
                             false);
}

template <class Interface, class NodeT, class KeyArg>
CefRefPtr<CefDictionaryValue>
ContainerImpl<Interface, NodeT, KeyArg>::GetDictionary(KeyArg key) {
  std::shared_ptr<NodeT> hold;
  const ValueData* entry = Entry(key, &hold);
  if (!entry || entry->type != VTYPE_DICTIONARY)
    return nullptr;
  return new DictionaryValueImpl(
      std::static_pointer_cast<DictionaryNode>(entry->node), false);
}

template <class Interface, class NodeT, class KeyArg>
CefRefPtr<CefListValue> ContainerImpl<Interface, NodeT, KeyArg>::GetList(
    KeyArg key) {
  std::shared_ptr<NodeT> hold;
  const ValueData* entry = Entry(key, &hold);
  if (!entry || entry->type != VTYPE_LIST)
    return nullptr;
  return new ListValueImpl(std::static_pointer_cast<ListNode>(entry->node),
                           false);
}

template <class Interface, class NodeT, class KeyArg>
bool ContainerImpl<Interface, NodeT, KeyArg>::SetBinary(
    KeyArg key,
    CefRefPtr<CefBinaryValue> value) {
  // A null value fails before the unchecked cast inside Impl.
  return value &&
         PutNode(key, VTYPE_BINARY, BinaryValueImpl::Impl(value)->ref());
}

template <class Interface, class NodeT, class KeyArg>
bool ContainerImpl<Interface, NodeT, KeyArg>::SetDictionary(
    KeyArg key,
    CefRefPtr<CefDictionaryValue> value) {
  return value && PutNode(key, VTYPE_DICTIONARY,
                          DictionaryValueImpl::Impl(value)->ref());
}

template <class Interface, class NodeT, class KeyArg>
bool ContainerImpl<Interface, NodeT, KeyArg>::SetList(
    KeyArg key,
    CefRefPtr<CefListValue> value) {
  return value && PutNode(key, VTYPE_LIST, ListValueImpl::Impl(value)->ref());
}

// Even when this value owns the node, the returned object is only a view, which goes invalid once
// this value is set to something else or destroyed.
CefRefPtr<CefBinaryValue> ValueImpl::GetBinary() {
  auto node = node_.Get();
  if (data_.type != VTYPE_BINARY || !node)
    return nullptr;
  return new BinaryValueImpl(std::static_pointer_cast<BinaryNode>(node), false);
}

CefRefPtr<CefDictionaryValue> ValueImpl::GetDictionary() {
  auto node = node_.Get();
  if (data_.type != VTYPE_DICTIONARY || !node)
    return nullptr;
  return new DictionaryValueImpl(std::static_pointer_cast<DictionaryNode>(node),
                                 false);
}

CefRefPtr<CefListValue> ValueImpl::GetList() {
  auto node = node_.Get();
  if (data_.type != VTYPE_LIST || !node)
    return nullptr;
  return new ListValueImpl(std::static_pointer_cast<ListNode>(node), false);
}

bool ValueImpl::SetBinary(CefRefPtr<CefBinaryValue> value) {
  return value && SetNode(VTYPE_BINARY, BinaryValueImpl::Impl(value)->ref());
}

bool ValueImpl::SetDictionary(CefRefPtr<CefDictionaryValue> value) {
  return value &&
         SetNode(VTYPE_DICTIONARY, DictionaryValueImpl::Impl(value)->ref());
}

bool ValueImpl::SetList(CefRefPtr<CefListValue> value) {
  return value && SetNode(VTYPE_LIST, ListValueImpl::Impl(value)->ref());
}

}  // namespace

DictionaryNode::~DictionaryNode() {
  // A child kept alive a little longer by a running call must not point back
  // at a dead parent.
  for (auto& item : items)
    Detach(&item.second);
}

// Returns a pointer into items, which is valid only until the dictionary changes.
const ValueData* DictionaryNode::Find(const CefString& key) const {
  auto it = items.find(key);
  return it == items.end() ? nullptr : &it->second;
}

void DictionaryNode::Store(const CefString& key, ValueData data) {
  // The parent is set before the old slot is detached, so callers must not store a slot's own node
  // back into it, as Detach would then clear this link; PutNode returns early in that case.
  if (data.node)
    data.node->parent = this;
  // For a new key this inserts an empty entry, and detaching it does nothing.
  ValueData& slot = items[key];
  Detach(&slot);
  slot = std::move(data);
}

ListNode::~ListNode() {
  for (auto& item : items)
    Detach(&item);
}

const ValueData* ListNode::Find(size_t index) const {
  return index < items.size() ? &items[index] : nullptr;
}

void ListNode::Store(size_t index, ValueData data) {
  if (data.node)
    data.node->parent = this;
  // Storing past the end pads with default entries: a list of size 2 given Store(5) grows to size
  // 6.
  if (index >= items.size())
    items.resize(index + 1);
  Detach(&items[index]);
  items[index] = std::move(data);
}

// Deep structural equality; for node types both nodes must be non-null, which callers ensure by
// checking validity first.
bool ValueDataEquals(const ValueData& a, const ValueData& b) {
  if (a.type != b.type)
    return false;
  switch (a.type) {
    case VTYPE_NULL:
      return true;
    case VTYPE_BOOL:
      return a.bool_value == b.bool_value;
    case VTYPE_INT:
      return a.int_value == b.int_value;
    case VTYPE_DOUBLE:
      // Plain == on doubles, so a NaN never equals itself.
      return a.double_value == b.double_value;
    case VTYPE_STRING:
      return a.string_value == b.string_value;
    case VTYPE_BINARY:
      return static_cast<const BinaryNode&>(*a.node).bytes ==
             static_cast<const BinaryNode&>(*b.node).bytes;
    case VTYPE_DICTIONARY: {
      const auto& x = static_cast<const DictionaryNode&>(*a.node).items;
      const auto& y = static_cast<const DictionaryNode&>(*b.node).items;
      if (x.size() != y.size())
        return false;
      // Entries are paired by position in iteration order, and each pair must match in both key
      // and value.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !ValueDataEquals(i->second, j->second))
          return false;
      }
      return true;
    }
    case VTYPE_LIST: {
      const auto& x = static_cast<const ListNode&>(*a.node).items;
      const auto& y = static_cast<const ListNode&>(*b.node).items;
      if (x.size() != y.size())
        return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!ValueDataEquals(x[i], y[i]))
          return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// Simple fields are copied as they are, and any node is deep-copied, never shared.
ValueData CopyValueData(const ValueData& data, bool exclude_empty_children) {
  ValueData copy;
  copy.type = data.type;
  copy.bool_value = data.bool_value;
  copy.int_value = data.int_value;
  copy.double_value = data.double_value;
  copy.string_value = data.string_value;
  if (data.node)
    copy.node = CopyNode(*data.node, exclude_empty_children);
  return copy;
}

bool GetValueData(CefRefPtr<CefValue> value, ValueData* out) {
  return value && ValueImpl::Impl(value)->Read(out);
}

CefRefPtr<CefValue> CreateValue(ValueData data) {
  // The value takes the node over, and its parent is cleared because it no longer sits in a
  // container.
  std::shared_ptr<ValueNode> node = std::move(data.node);
  if (node)
    node->parent = nullptr;
  return new ValueImpl(data, NodeRef<ValueNode>(std::move(node), true), false);
}

// Sets this value's own flag as well as the node flags, while the dictionary and list overloads
// below set only node flags.
void MakeReadOnly(CefRefPtr<CefValue> value) {
  if (value)
    ValueImpl::Impl(value)->MakeReadOnly();
}

void MakeReadOnly(CefRefPtr<CefDictionaryValue> value) {
  if (!value)
    return;
  if (auto node = DictionaryValueImpl::Impl(value)->ref()->Get())
    SetReadOnlyRecursive(node.get());
}

void MakeReadOnly(CefRefPtr<CefListValue> value) {
  if (!value)
    return;
  if (auto node = ListValueImpl::Impl(value)->ref()->Get())
    SetReadOnlyRecursive(node.get());
}

}  // namespace cef_internal

// static
CefRefPtr<CefValue> CefValue::Create() {
  return cef_internal::CreateValue(cef_internal::ValueData());
}

// static
CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data,
                                                 size_t data_size) {
  // Null data with a nonzero size is rejected, while null data with size 0 gives an empty, valid
  // binary.
  if (!data && data_size)
    return nullptr;
  auto node = std::make_shared<cef_internal::BinaryNode>();
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (data_size)
    node->bytes.assign(bytes, bytes + data_size);
  return new cef_internal::BinaryValueImpl(std::move(node), true);
}

// static
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() {
  // A new container is always owned by the object returned, so storing it moves the node in
  // instead of copying it.
  return new cef_internal::DictionaryValueImpl(
      std::make_shared<cef_internal::DictionaryNode>(), true);
}

// static
CefRefPtr<CefListValue> CefListValue::Create() {
  return new cef_internal::ListValueImpl(
      std::make_shared<cef_internal::ListNode>(), true);
}
