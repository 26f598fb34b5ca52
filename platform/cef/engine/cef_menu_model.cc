/*
 * Implements a menu as an ordered vector of items. Each item carries its type, command id, label,
 * state flags, optional accelerator, colors, font list and, for submenus, a child model. By-id
 * methods look the id up with GetIndexOf and forward to their by-index twins, so ItemAt's bounds
 * check is where unknown ids and bad indices turn into false, -1 or empty results. For colors and
 * font lists, index -1 addresses the menu-wide defaults, so those by-id wrappers reject a failed
 * lookup before forwarding. Submenus are new models that share the parent's delegate, and
 * ExecuteCommand hands the delegate whichever model received the command.
 */
#include "menu_model_impl.h"

namespace cef_internal {

namespace {
// Command id given to every separator. It equals the not-found value of GetIndexOf and
// GetCommandIdAt, so a by-id call with -1 finds the first separator.
const int kSeparatorId = -1;
}  // namespace

// is_submenu_ is fixed at construction: true for models made by InsertSubMenuAt, false for those
// from CreateMenuModel.
MenuModelImpl::MenuModelImpl(CefRefPtr<CefMenuModelDelegate> delegate,
                             bool is_submenu)
    : delegate_(delegate), is_submenu_(is_submenu) {}

CefRefPtr<CefMenuModelDelegate> MenuModelImpl::delegate() {
  return delegate_;
}

CefString MenuModelImpl::GetFontListAt(int index) {
  // -1 reads the menu-wide default set through SetFontListAt(-1, ...); other bad indices give an
  // empty string.
  if (index == -1)
    return default_font_list_;
  Item* item = ItemAt(index);
  return item ? item->font_list : CefString();
}

void MenuModelImpl::ExecuteCommand(int command_id,
                                   cef_event_flags_t event_flags) {
  CefRefPtr<CefMenuModelDelegate> target = delegate();
  // With no delegate the command is ignored. This model, not the top-level one, is passed along,
  // so the delegate learns which submenu fired.
  if (target)
    target->ExecuteCommand(this, command_id, event_flags);
}

bool MenuModelImpl::ValidIndex(int index) const {
  // Valid indices run from 0 to count-1; the size is cast to int so that a negative index compares
  // as negative.
  return index >= 0 && index < static_cast<int>(items_.size());
}

MenuModelImpl::Item* MenuModelImpl::ItemAt(int index) {
  // Null for any invalid index, including the -1 returned for unknown ids.
  return ValidIndex(index) ? &items_[index] : nullptr;
}

bool MenuModelImpl::InsertAt(int index, Item item) {
  // Unlike ValidIndex, an index equal to the count is allowed and appends: with 5 items, 0 through
  // 5 work and 6 fails.
  if (index < 0 || index > static_cast<int>(items_.size()))
    return false;
  items_.insert(items_.begin() + index, std::move(item));
  return true;
}

bool MenuModelImpl::IsSubMenu() {
  return is_submenu_;
}

bool MenuModelImpl::Clear() {
  items_.clear();
  return true;
}

int MenuModelImpl::GetCount() {
  return static_cast<int>(items_.size());
}

bool MenuModelImpl::AddSeparator() {
  // Appends by inserting at the current count.
  return InsertSeparatorAt(GetCount());
}

bool MenuModelImpl::AddItem(int command_id, const CefString& label) {
  return InsertItemAt(GetCount(), command_id, label);
}

bool MenuModelImpl::AddCheckItem(int command_id, const CefString& label) {
  return InsertCheckItemAt(GetCount(), command_id, label);
}

bool MenuModelImpl::AddRadioItem(int command_id,
                                 const CefString& label,
                                 int group_id) {
  return InsertRadioItemAt(GetCount(), command_id, label, group_id);
}

CefRefPtr<CefMenuModel> MenuModelImpl::AddSubMenu(int command_id,
                                                  const CefString& label) {
  return InsertSubMenuAt(GetCount(), command_id, label);
}

bool MenuModelImpl::InsertSeparatorAt(int index) {
  Item item;
  item.type = MENUITEMTYPE_SEPARATOR;
  // Every separator gets the same id, so command ids are not unique across separators.
  item.command_id = kSeparatorId;
  return InsertAt(index, std::move(item));
}

bool MenuModelImpl::InsertItemAt(int index,
                                 int command_id,
                                 const CefString& label) {
  Item item;
  item.type = MENUITEMTYPE_COMMAND;
  item.command_id = command_id;
  item.label = label;
  return InsertAt(index, std::move(item));
}

bool MenuModelImpl::InsertCheckItemAt(int index,
                                      int command_id,
                                      const CefString& label) {
  Item item;
  item.type = MENUITEMTYPE_CHECK;
  item.command_id = command_id;
  item.label = label;
  return InsertAt(index, std::move(item));
}

bool MenuModelImpl::InsertRadioItemAt(int index,
                                      int command_id,
                                      const CefString& label,
                                      int group_id) {
  Item item;
  item.type = MENUITEMTYPE_RADIO;
  item.command_id = command_id;
  item.label = label;
  item.group_id = group_id;
  return InsertAt(index, std::move(item));
}

CefRefPtr<CefMenuModel> MenuModelImpl::InsertSubMenuAt(int index,
                                                       int command_id,
                                                       const CefString& label) {
  Item item;
  item.type = MENUITEMTYPE_SUBMENU;
  item.command_id = command_id;
  item.label = label;
  // The child shares this model's delegate, so commands from any depth reach the same handler.
  item.submenu = new MenuModelImpl(delegate_, true);
  // The reference is taken before the item is moved into the vector.
  CefRefPtr<CefMenuModel> submenu = item.submenu.get();
  if (!InsertAt(index, std::move(item)))
    return nullptr;
  return submenu;
}

bool MenuModelImpl::Remove(int command_id) {
  // Removes only the first item with this id; the -1 for an unknown id makes RemoveAt fail.
  return RemoveAt(GetIndexOf(command_id));
}

bool MenuModelImpl::RemoveAt(int index) {
  if (!ValidIndex(index))
    return false;
  items_.erase(items_.begin() + index);
  return true;
}

int MenuModelImpl::GetIndexOf(int command_id) {
  // Linear scan in which the first match wins when ids repeat.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].command_id == command_id)
      return static_cast<int>(i);
  }
  return -1;
}

int MenuModelImpl::GetCommandIdAt(int index) {
  Item* item = ItemAt(index);
  return item ? item->command_id : -1;
}

bool MenuModelImpl::SetCommandIdAt(int index, int command_id) {
  Item* item = ItemAt(index);
  // Separators keep kSeparatorId, so setting an id on one fails.
  if (!item || item->type == MENUITEMTYPE_SEPARATOR)
    return false;
  item->command_id = command_id;
  return true;
}

CefString MenuModelImpl::GetLabel(int command_id) {
  return GetLabelAt(GetIndexOf(command_id));
}

CefString MenuModelImpl::GetLabelAt(int index) {
  Item* item = ItemAt(index);
  return item ? item->label : CefString();
}

bool MenuModelImpl::SetLabel(int command_id, const CefString& label) {
  return SetLabelAt(GetIndexOf(command_id), label);
}

bool MenuModelImpl::SetLabelAt(int index, const CefString& label) {
  Item* item = ItemAt(index);
  // Separators never get a label.
  if (!item || item->type == MENUITEMTYPE_SEPARATOR)
    return false;
  item->label = label;
  return true;
}

CefMenuModel::MenuItemType MenuModelImpl::GetType(int command_id) {
  return GetTypeAt(GetIndexOf(command_id));
}

CefMenuModel::MenuItemType MenuModelImpl::GetTypeAt(int index) {
  Item* item = ItemAt(index);
  return item ? item->type : MENUITEMTYPE_NONE;
}

int MenuModelImpl::GetGroupId(int command_id) {
  return GetGroupIdAt(GetIndexOf(command_id));
}

int MenuModelImpl::GetGroupIdAt(int index) {
  Item* item = ItemAt(index);
  // Non-radio items report -1 whatever group_id they hold.
  return item && item->type == MENUITEMTYPE_RADIO ? item->group_id : -1;
}

bool MenuModelImpl::SetGroupId(int command_id, int group_id) {
  return SetGroupIdAt(GetIndexOf(command_id), group_id);
}

bool MenuModelImpl::SetGroupIdAt(int index, int group_id) {
  Item* item = ItemAt(index);
  // Only radio items have a group; moving one to another group changes which items SetCheckedAt
  // clears.
  if (!item || item->type != MENUITEMTYPE_RADIO)
    return false;
  item->group_id = group_id;
  return true;
}

CefRefPtr<CefMenuModel> MenuModelImpl::GetSubMenu(int command_id) {
  return GetSubMenuAt(GetIndexOf(command_id));
}

CefRefPtr<CefMenuModel> MenuModelImpl::GetSubMenuAt(int index) {
  Item* item = ItemAt(index);
  return item && item->submenu ? item->submenu.get() : nullptr;
}

bool MenuModelImpl::IsVisible(int command_id) {
  return IsVisibleAt(GetIndexOf(command_id));
}

bool MenuModelImpl::IsVisibleAt(int index) {
  Item* item = ItemAt(index);
  return item && item->visible;
}

bool MenuModelImpl::SetVisible(int command_id, bool visible) {
  return SetVisibleAt(GetIndexOf(command_id), visible);
}

bool MenuModelImpl::SetVisibleAt(int index, bool visible) {
  Item* item = ItemAt(index);
  if (!item)
    return false;
  item->visible = visible;
  return true;
}

bool MenuModelImpl::IsEnabled(int command_id) {
  return IsEnabledAt(GetIndexOf(command_id));
}

bool MenuModelImpl::IsEnabledAt(int index) {
  Item* item = ItemAt(index);
  return item && item->enabled;
}

bool MenuModelImpl::SetEnabled(int command_id, bool enabled) {
  return SetEnabledAt(GetIndexOf(command_id), enabled);
}

bool MenuModelImpl::SetEnabledAt(int index, bool enabled) {
  Item* item = ItemAt(index);
  if (!item)
    return false;
  item->enabled = enabled;
  return true;
}

bool MenuModelImpl::IsChecked(int command_id) {
  return IsCheckedAt(GetIndexOf(command_id));
}

bool MenuModelImpl::IsCheckedAt(int index) {
  Item* item = ItemAt(index);
  return item && item->checked;
}

bool MenuModelImpl::SetChecked(int command_id, bool checked) {
  return SetCheckedAt(GetIndexOf(command_id), checked);
}

bool MenuModelImpl::SetCheckedAt(int index, bool checked) {
  Item* item = ItemAt(index);
  if (!item ||
      (item->type != MENUITEMTYPE_CHECK && item->type != MENUITEMTYPE_RADIO))
    return false;
  // Checking a radio item first clears every radio item in its group, itself included, and then
  // sets it. E.g. with 10 and 11 in group 1, checking 11 unchecks 10; unchecking leaves the others
  // alone.
  if (checked && item->type == MENUITEMTYPE_RADIO) {
    for (Item& other : items_) {
      // Items are matched by group alone, so a group spans the whole menu rather than adjacent
      // items.
      if (other.type == MENUITEMTYPE_RADIO && other.group_id == item->group_id)
        other.checked = false;
    }
  }
  item->checked = checked;
  return true;
}

bool MenuModelImpl::HasAccelerator(int command_id) {
  return HasAcceleratorAt(GetIndexOf(command_id));
}

bool MenuModelImpl::HasAcceleratorAt(int index) {
  Item* item = ItemAt(index);
  return item && item->has_accelerator;
}

bool MenuModelImpl::SetAccelerator(int command_id,
                                   int key_code,
                                   bool shift_pressed,
                                   bool ctrl_pressed,
                                   bool alt_pressed) {
  return SetAcceleratorAt(GetIndexOf(command_id), key_code, shift_pressed,
                          ctrl_pressed, alt_pressed);
}

bool MenuModelImpl::SetAcceleratorAt(int index,
                                     int key_code,
                                     bool shift_pressed,
                                     bool ctrl_pressed,
                                     bool alt_pressed) {
  Item* item = ItemAt(index);
  if (!item || item->type == MENUITEMTYPE_SEPARATOR)
    return false;
  // Replaces any earlier accelerator on the item.
  item->has_accelerator = true;
  item->key_code = key_code;
  item->shift_pressed = shift_pressed;
  item->ctrl_pressed = ctrl_pressed;
  item->alt_pressed = alt_pressed;
  return true;
}

bool MenuModelImpl::RemoveAccelerator(int command_id) {
  return RemoveAcceleratorAt(GetIndexOf(command_id));
}

bool MenuModelImpl::RemoveAcceleratorAt(int index) {
  Item* item = ItemAt(index);
  // Fails when there is nothing to remove, so a second call returns false.
  if (!item || !item->has_accelerator)
    return false;
  item->has_accelerator = false;
  // The fields are zeroed, so a later SetAcceleratorAt starts from a clean item.
  item->key_code = 0;
  item->shift_pressed = item->ctrl_pressed = item->alt_pressed = false;
  return true;
}

bool MenuModelImpl::GetAccelerator(int command_id,
                                   int& key_code,
                                   bool& shift_pressed,
                                   bool& ctrl_pressed,
                                   bool& alt_pressed) {
  return GetAcceleratorAt(GetIndexOf(command_id), key_code, shift_pressed,
                          ctrl_pressed, alt_pressed);
}

bool MenuModelImpl::GetAcceleratorAt(int index,
                                     int& key_code,
                                     bool& shift_pressed,
                                     bool& ctrl_pressed,
                                     bool& alt_pressed) {
  Item* item = ItemAt(index);
  // The outputs are left untouched when the item has no accelerator.
  if (!item || !item->has_accelerator)
    return false;
  key_code = item->key_code;
  shift_pressed = item->shift_pressed;
  ctrl_pressed = item->ctrl_pressed;
  alt_pressed = item->alt_pressed;
  return true;
}

bool MenuModelImpl::SetColor(int command_id,
                             cef_menu_color_type_t color_type,
                             cef_color_t color) {
  int index = GetIndexOf(command_id);
  // -1 would address the menu's default; an unknown id must fail instead.
  return index >= 0 && SetColorAt(index, color_type, color);
}

bool MenuModelImpl::SetColorAt(int index,
                               cef_menu_color_type_t color_type,
                               cef_color_t color) {
  // The type is range-checked first, so it also bounds the array index used for the menu defaults.
  if (color_type < 0 || color_type >= CEF_MENU_COLOR_COUNT)
    return false;
  // -1 sets the menu-wide default rather than any item's color.
  if (index == -1) {
    default_colors_[color_type] = color;
    return true;
  }
  Item* item = ItemAt(index);
  if (!item)
    return false;
  // Per-item colors are stored separately and are not filled from the defaults when read.
  item->colors[color_type] = color;
  return true;
}

bool MenuModelImpl::GetColor(int command_id,
                             cef_menu_color_type_t color_type,
                             cef_color_t& color) {
  int index = GetIndexOf(command_id);
  // Guarded like SetColor, so an unknown id cannot read the defaults.
  return index >= 0 && GetColorAt(index, color_type, color);
}

bool MenuModelImpl::GetColorAt(int index,
                               cef_menu_color_type_t color_type,
                               cef_color_t& color) {
  if (color_type < 0 || color_type >= CEF_MENU_COLOR_COUNT)
    return false;
  if (index == -1) {
    color = default_colors_[color_type];
    return true;
  }
  Item* item = ItemAt(index);
  if (!item)
    return false;
  color = item->colors[color_type];
  return true;
}

bool MenuModelImpl::SetFontList(int command_id, const CefString& font_list) {
  int index = GetIndexOf(command_id);
  // Guarded like SetColor, for the same reason.
  return index >= 0 && SetFontListAt(index, font_list);
}

bool MenuModelImpl::SetFontListAt(int index, const CefString& font_list) {
  // -1 sets the menu-wide font list that GetFontListAt(-1) returns.
  if (index == -1) {
    default_font_list_ = font_list;
    return true;
  }
  Item* item = ItemAt(index);
  if (!item)
    return false;
  item->font_list = font_list;
  return true;
}

}  // namespace cef_internal

CefRefPtr<CefMenuModel> CefMenuModel::CreateMenuModel(
    CefRefPtr<CefMenuModelDelegate> delegate) {
  // Models made here are top-level; only InsertSubMenuAt creates submenus.
  return new cef_internal::MenuModelImpl(delegate, false);
}
