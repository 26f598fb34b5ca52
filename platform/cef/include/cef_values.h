// Typed values: CefValue (any type), CefBinaryValue, CefDictionaryValue and
// CefListValue.
//
// Ownership. Every binary, dictionary or list object has exactly one owner:
// the reference created by Create() or Copy(), a CefValue, or the dictionary
// or list that it is an entry of.
// - Setting an unowned binary, dictionary or list into a container (a
//   dictionary, a list or a CefValue) hands it over: the object becomes the
//   container's entry and the reference that was passed keeps pointing at it,
//   so later changes through that reference show in the container. The
//   reference now reports IsOwned().
// - Setting an object that is already owned (an entry of some container, or a
//   reference got from GetDictionary/GetList/GetBinary) stores a deep copy;
//   the passed reference stays with its old owner. The same holds when the
//   hand-over would put a container inside itself.
// - GetBinary, GetDictionary and GetList on a container, and GetValue for
//   those types, return references to the entry itself: changes through them
//   edit the container in place. GetValue of a simple type (null, bool, int,
//   double, string) returns a copy.
// - An owned object dies with its owner, and when its entry is removed,
//   replaced or cut off (Remove, Clear, SetSize, another Set* on the same
//   key or index). References to it then report IsValid() false and every
//   call on them fails cleanly: setters and Remove return false, getters
//   return false, 0, an empty string, null or VTYPE_INVALID.
//
// Read-only values (for example the arguments of a received process message)
// refuse every change: setters return false. Copy() of a read-only value is
// writable.
//
// Threads: one object tree must be used by one thread at a time; references
// may be passed between threads and dropped anywhere.

#ifndef QUILLON_CEF_INCLUDE_CEF_VALUES_H_
#define QUILLON_CEF_INCLUDE_CEF_VALUES_H_

#include <cstddef>
#include <vector>

#include "cef_base.h"

class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

// A value of any type. A new CefValue is VTYPE_NULL.
class CefValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefValue> Create();

  // False once a binary, dictionary or list held here has died (see above);
  // always true for simple types.
  virtual bool IsValid() = 0;
  // True when the binary, dictionary or list held here belongs to another
  // object (a container, or another CefValue).
  virtual bool IsOwned() = 0;
  virtual bool IsReadOnly() = 0;
  // True when both refer to the same data: the same object for simple types,
  // the same binary, dictionary or list otherwise.
  virtual bool IsSame(CefRefPtr<CefValue> that) = 0;
  // Deep comparison of type and content.
  virtual bool IsEqual(CefRefPtr<CefValue> that) = 0;
  // A deep, writable, unowned copy; null when invalid.
  virtual CefRefPtr<CefValue> Copy() = 0;

  virtual cef_value_type_t GetType() = 0;
  virtual bool GetBool() = 0;
  virtual int GetInt() = 0;
  // Also reads VTYPE_INT values.
  virtual double GetDouble() = 0;
  virtual CefString GetString() = 0;
  virtual CefRefPtr<CefBinaryValue> GetBinary() = 0;
  virtual CefRefPtr<CefDictionaryValue> GetDictionary() = 0;
  virtual CefRefPtr<CefListValue> GetList() = 0;

  // Each replaces the held value (and its type); false when read-only or when
  // the argument is null or invalid.
  virtual bool SetNull() = 0;
  virtual bool SetBool(bool value) = 0;
  virtual bool SetInt(int value) = 0;
  virtual bool SetDouble(double value) = 0;
  virtual bool SetString(const CefString& value) = 0;
  virtual bool SetBinary(CefRefPtr<CefBinaryValue> value) = 0;
  virtual bool SetDictionary(CefRefPtr<CefDictionaryValue> value) = 0;
  virtual bool SetList(CefRefPtr<CefListValue> value) = 0;
};

// An immutable block of bytes.
class CefBinaryValue : public virtual CefBaseRefCounted {
 public:
  // Copies |data_size| bytes. |data| may be null only when |data_size| is 0
  // (an empty value); otherwise a null |data| gives null.
  static CefRefPtr<CefBinaryValue> Create(const void* data, size_t data_size);

  virtual bool IsValid() = 0;
  virtual bool IsOwned() = 0;
  virtual bool IsSame(CefRefPtr<CefBinaryValue> that) = 0;
  virtual bool IsEqual(CefRefPtr<CefBinaryValue> that) = 0;
  virtual CefRefPtr<CefBinaryValue> Copy() = 0;

  // The bytes in place (null when empty or invalid); valid while this value is.
  virtual const void* GetRawData() = 0;
  virtual size_t GetSize() = 0;
  // Copies up to |buffer_size| bytes starting at |data_offset| into |buffer|;
  // returns the number copied (0 when the offset is past the end).
  virtual size_t GetData(void* buffer,
                         size_t buffer_size,
                         size_t data_offset) = 0;
};

// A map from string keys to values, iterated in key order.
class CefDictionaryValue : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefString> KeyList;

  static CefRefPtr<CefDictionaryValue> Create();

  virtual bool IsValid() = 0;
  virtual bool IsOwned() = 0;
  virtual bool IsReadOnly() = 0;
  virtual bool IsSame(CefRefPtr<CefDictionaryValue> that) = 0;
  virtual bool IsEqual(CefRefPtr<CefDictionaryValue> that) = 0;
  // With |exclude_empty_children|, dictionaries and lists that are empty (or
  // become empty that way) are left out of the copy.
  virtual CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) = 0;

  virtual size_t GetSize() = 0;
  virtual bool Clear() = 0;
  virtual bool HasKey(const CefString& key) = 0;
  // Replaces the content of |keys| with the keys in order.
  virtual bool GetKeys(KeyList& keys) = 0;
  virtual bool Remove(const CefString& key) = 0;

  // VTYPE_INVALID when the key is missing.
  virtual cef_value_type_t GetType(const CefString& key) = 0;
  // Null when the key is missing.
  virtual CefRefPtr<CefValue> GetValue(const CefString& key) = 0;
  virtual bool GetBool(const CefString& key) = 0;
  virtual int GetInt(const CefString& key) = 0;
  // Also reads VTYPE_INT entries.
  virtual double GetDouble(const CefString& key) = 0;
  virtual CefString GetString(const CefString& key) = 0;
  virtual CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) = 0;
  virtual CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) = 0;
  virtual CefRefPtr<CefListValue> GetList(const CefString& key) = 0;

  // Each adds or replaces the entry; false when read-only or when the
  // argument is null or invalid.
  virtual bool SetValue(const CefString& key, CefRefPtr<CefValue> value) = 0;
  virtual bool SetNull(const CefString& key) = 0;
  virtual bool SetBool(const CefString& key, bool value) = 0;
  virtual bool SetInt(const CefString& key, int value) = 0;
  virtual bool SetDouble(const CefString& key, double value) = 0;
  virtual bool SetString(const CefString& key, const CefString& value) = 0;
  virtual bool SetBinary(const CefString& key,
                         CefRefPtr<CefBinaryValue> value) = 0;
  virtual bool SetDictionary(const CefString& key,
                             CefRefPtr<CefDictionaryValue> value) = 0;
  virtual bool SetList(const CefString& key, CefRefPtr<CefListValue> value) = 0;
};

// A sequence of values.
class CefListValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  virtual bool IsValid() = 0;
  virtual bool IsOwned() = 0;
  virtual bool IsReadOnly() = 0;
  virtual bool IsSame(CefRefPtr<CefListValue> that) = 0;
  virtual bool IsEqual(CefRefPtr<CefListValue> that) = 0;
  virtual CefRefPtr<CefListValue> Copy() = 0;

  // Grows with null entries or cuts off the tail.
  virtual bool SetSize(size_t size) = 0;
  virtual size_t GetSize() = 0;
  virtual bool Clear() = 0;
  // Removes one entry; the later ones move down.
  virtual bool Remove(size_t index) = 0;

  // VTYPE_INVALID when the index is out of range.
  virtual cef_value_type_t GetType(size_t index) = 0;
  // Null when the index is out of range.
  virtual CefRefPtr<CefValue> GetValue(size_t index) = 0;
  virtual bool GetBool(size_t index) = 0;
  virtual int GetInt(size_t index) = 0;
  // Also reads VTYPE_INT entries.
  virtual double GetDouble(size_t index) = 0;
  virtual CefString GetString(size_t index) = 0;
  virtual CefRefPtr<CefBinaryValue> GetBinary(size_t index) = 0;
  virtual CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) = 0;
  virtual CefRefPtr<CefListValue> GetList(size_t index) = 0;

  // Each replaces the entry; an index at or past the end grows the list,
  // filling the gap with nulls. False when read-only or when the argument is
  // null or invalid.
  virtual bool SetValue(size_t index, CefRefPtr<CefValue> value) = 0;
  virtual bool SetNull(size_t index) = 0;
  virtual bool SetBool(size_t index, bool value) = 0;
  virtual bool SetInt(size_t index, int value) = 0;
  virtual bool SetDouble(size_t index, double value) = 0;
  virtual bool SetString(size_t index, const CefString& value) = 0;
  virtual bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) = 0;
  virtual bool SetDictionary(size_t index,
                             CefRefPtr<CefDictionaryValue> value) = 0;
  virtual bool SetList(size_t index, CefRefPtr<CefListValue> value) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_VALUES_H_
