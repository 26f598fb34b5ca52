// The engine's CefMenuModel. The core builds context menus with it and reads
// back what the public interface does not expose (font lists, the delegate).
// Not locked: a model belongs to one thread at a time (see cef_menu_model.h).

#ifndef QUILLON_CEF_ENGINE_MENU_MODEL_IMPL_H_
#define QUILLON_CEF_ENGINE_MENU_MODEL_IMPL_H_

#include <vector>

#include "cef_menu_model.h"

namespace cef_internal {

// Rows live in items_, one Item each. The overrides ending in At address a row by its position;
// the others address it by its command id. A submenu is another MenuModelImpl, built with
// is_submenu set.
class MenuModelImpl : public CefMenuModel {
 public:
  // A submenu gets the delegate of its top-level menu. It keeps no pointer
  // to its parent, so the program may hold it longer than the parent.
  MenuModelImpl(CefRefPtr<CefMenuModelDelegate> delegate, bool is_submenu);

  // The delegate of the top-level menu.
  CefRefPtr<CefMenuModelDelegate> delegate();
  // Font list of an item, or of the menu for index -1 ("" = default).
  CefString GetFontListAt(int index);
  // Tells the delegate that |command_id| was chosen (UI thread).
  void ExecuteCommand(int command_id, cef_event_flags_t event_flags);

  // CefMenuModel:
  bool IsSubMenu() override;
  bool Clear() override;
  int GetCount() override;
  bool AddSeparator() override;
  bool AddItem(int command_id, const CefString& label) override;
  bool AddCheckItem(int command_id, const CefString& label) override;
  bool AddRadioItem(int command_id,
                    const CefString& label,
                    int group_id) override;
  CefRefPtr<CefMenuModel> AddSubMenu(int command_id,
                                     const CefString& label) override;
  bool InsertSeparatorAt(int index) override;
  bool InsertItemAt(int index, int command_id, const CefString& label) override;
  bool InsertCheckItemAt(int index,
                         int command_id,
                         const CefString& label) override;
  bool InsertRadioItemAt(int index,
                         int command_id,
                         const CefString& label,
                         int group_id) override;
  CefRefPtr<CefMenuModel> InsertSubMenuAt(int index,
                                          int command_id,
                                          const CefString& label) override;
  bool Remove(int command_id) override;
  bool RemoveAt(int index) override;
  int GetIndexOf(int command_id) override;
  int GetCommandIdAt(int index) override;
  bool SetCommandIdAt(int index, int command_id) override;
  CefString GetLabel(int command_id) override;
  CefString GetLabelAt(int index) override;
  bool SetLabel(int command_id, const CefString& label) override;
  bool SetLabelAt(int index, const CefString& label) override;
  MenuItemType GetType(int command_id) override;
  MenuItemType GetTypeAt(int index) override;
  int GetGroupId(int command_id) override;
  int GetGroupIdAt(int index) override;
  bool SetGroupId(int command_id, int group_id) override;
  bool SetGroupIdAt(int index, int group_id) override;
  CefRefPtr<CefMenuModel> GetSubMenu(int command_id) override;
  CefRefPtr<CefMenuModel> GetSubMenuAt(int index) override;
  bool IsVisible(int command_id) override;
  bool IsVisibleAt(int index) override;
  bool SetVisible(int command_id, bool visible) override;
  bool SetVisibleAt(int index, bool visible) override;
  bool IsEnabled(int command_id) override;
  bool IsEnabledAt(int index) override;
  bool SetEnabled(int command_id, bool enabled) override;
  bool SetEnabledAt(int index, bool enabled) override;
  bool IsChecked(int command_id) override;
  bool IsCheckedAt(int index) override;
  bool SetChecked(int command_id, bool checked) override;
  bool SetCheckedAt(int index, bool checked) override;
  bool HasAccelerator(int command_id) override;
  bool HasAcceleratorAt(int index) override;
  bool SetAccelerator(int command_id,
                      int key_code,
                      bool shift_pressed,
                      bool ctrl_pressed,
                      bool alt_pressed) override;
  bool SetAcceleratorAt(int index,
                        int key_code,
                        bool shift_pressed,
                        bool ctrl_pressed,
                        bool alt_pressed) override;
  bool RemoveAccelerator(int command_id) override;
  bool RemoveAcceleratorAt(int index) override;
  bool GetAccelerator(int command_id,
                      int& key_code,
                      bool& shift_pressed,
                      bool& ctrl_pressed,
                      bool& alt_pressed) override;
  bool GetAcceleratorAt(int index,
                        int& key_code,
                        bool& shift_pressed,
                        bool& ctrl_pressed,
                        bool& alt_pressed) override;
  bool SetColor(int command_id,
                cef_menu_color_type_t color_type,
                cef_color_t color) override;
  bool SetColorAt(int index,
                  cef_menu_color_type_t color_type,
                  cef_color_t color) override;
  bool GetColor(int command_id,
                cef_menu_color_type_t color_type,
                cef_color_t& color) override;
  bool GetColorAt(int index,
                  cef_menu_color_type_t color_type,
                  cef_color_t& color) override;
  bool SetFontList(int command_id, const CefString& font_list) override;
  bool SetFontListAt(int index, const CefString& font_list) override;

 private:
  // One menu row. Every field has a default initializer or is a default-constructed CefString, so
  // a value-initialized Item is already a complete row.
  struct Item {
    // Stays at MENUITEMTYPE_NONE, the enum's value for no item, until a row kind is assigned.
    cef_menu_item_type_t type = MENUITEMTYPE_NONE;
    // -1 until a command id is given.
    int command_id = -1;
    CefString label;
    // Only AddRadioItem, InsertRadioItemAt and the SetGroupId pair take a group id. Rows made any
    // other way keep -1.
    int group_id = -1;
    // Reference-counted. The row keeps its submenu alive, and anyone holding the submenu through
    // CefRefPtr keeps it alive after the row is removed.
    CefRefPtr<MenuModelImpl> submenu;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    // Marks key_code and the three modifier flags below as a set accelerator. SetAccelerator and
    // SetAcceleratorAt take all four together.
    bool has_accelerator = false;
    int key_code = 0;
    bool shift_pressed = false;
    bool ctrl_pressed = false;
    bool alt_pressed = false;
    // One slot per cef_menu_color_type_t value, CEF_MENU_COLOR_COUNT slots in all,
    // zero-initialized. The color_type argument of the colour methods picks the slot.
    cef_color_t colors[CEF_MENU_COLOR_COUNT] = {};
    CefString font_list;
  };

  bool ValidIndex(int index) const;
  // Takes the row by value, so the caller builds a whole Item and hands it over.
  bool InsertAt(int index, Item item);
  Item* ItemAt(int index);

  // Reference-counted, so the delegate lives as long as any menu or submenu still holding it.
  CefRefPtr<CefMenuModelDelegate> delegate_;
  // Fixed by the constructor argument for the model's whole life.
  const bool is_submenu_;
  // Rows in menu order. An index argument is a position in this vector.
  std::vector<Item> items_;
  // Menu-wide counterparts of Item::colors and Item::font_list. default_font_list_ is what
  // GetFontListAt answers for index -1.
  cef_color_t default_colors_[CEF_MENU_COLOR_COUNT] = {};
  CefString default_font_list_;

  // CEF reference counting: instances are made with new and owned through CefRefPtr, never deleted
  // directly.
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_MENU_MODEL_IMPL_H_
