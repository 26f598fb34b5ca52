/*
 * Exercises the menu model through its public interface: item order and index shifts across
 * inserts and removals, state flags, check and radio exclusion, accelerators, submenu creation
 * with a shared delegate, and per-item versus menu-wide colors and fonts. RecordingDelegate stores
 * each command id together with the model that sent it, so tests can tell which submenu fired.
 * Font lists are read through MenuModelImpl, whose GetFontListAt the tests call directly.
 */
#include "cef_menu_model.h"

#include <vector>

#include "gtest/gtest.h"
#include "menu_model_impl.h"

namespace {

class RecordingDelegate : public CefMenuModelDelegate {
 public:
  void ExecuteCommand(CefRefPtr<CefMenuModel> menu_model,
                      int command_id,
                      cef_event_flags_t event_flags) override {
    commands.push_back(command_id);
    // Keeps the model reference so tests can compare it against the submenu that fired.
    models.push_back(menu_model);
  }
  std::vector<int> commands;
  std::vector<CefRefPtr<CefMenuModel>> models;

  IMPLEMENT_REFCOUNTING(RecordingDelegate);
};

TEST(CefMenuModelTest, ItemsKeepTheirOrderAndIndices) {
  CefRefPtr<CefMenuModel> menu = CefMenuModel::CreateMenuModel(nullptr);
  EXPECT_FALSE(menu->IsSubMenu());
  EXPECT_TRUE(menu->AddItem(MENU_ID_BACK, "Back"));
  EXPECT_TRUE(menu->AddSeparator());
  EXPECT_TRUE(menu->AddCheckItem(MENU_ID_USER_FIRST, "Check"));
  // Inserting at 1 shifts the separator and the check item right: Back, Forward, separator, Check.
  EXPECT_TRUE(menu->InsertItemAt(1, MENU_ID_FORWARD, "Forward"));
  EXPECT_TRUE(menu->InsertSeparatorAt(0));
  // With five items, index 5 would append but 6 is past the end.
  EXPECT_FALSE(menu->InsertItemAt(6, 1, "past the end"));
  EXPECT_FALSE(menu->InsertItemAt(-1, 1, "before the start"));
  ASSERT_EQ(5, menu->GetCount());

  struct {
    int command_id;
    cef_menu_item_type_t type;
    const char* label;
  } expected[] = {
      {-1, MENUITEMTYPE_SEPARATOR, ""},
      {MENU_ID_BACK, MENUITEMTYPE_COMMAND, "Back"},
      {MENU_ID_FORWARD, MENUITEMTYPE_COMMAND, "Forward"},
      {-1, MENUITEMTYPE_SEPARATOR, ""},
      {MENU_ID_USER_FIRST, MENUITEMTYPE_CHECK, "Check"},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(expected[i].command_id, menu->GetCommandIdAt(i)) << i;
    EXPECT_EQ(expected[i].type, menu->GetTypeAt(i)) << i;
    EXPECT_EQ(CefString(expected[i].label), menu->GetLabelAt(i)) << i;
  }
  EXPECT_EQ(2, menu->GetIndexOf(MENU_ID_FORWARD));
  EXPECT_EQ(-1, menu->GetIndexOf(MENU_ID_RELOAD));
  EXPECT_EQ(-1, menu->GetCommandIdAt(5));
  EXPECT_EQ(MENUITEMTYPE_NONE, menu->GetType(MENU_ID_RELOAD));
  EXPECT_EQ(CefString(), menu->GetLabel(MENU_ID_RELOAD));

  // After the id change FORWARD can no longer be found, so setting its label fails.
  EXPECT_TRUE(menu->SetCommandIdAt(2, MENU_ID_RELOAD));
  EXPECT_EQ(-1, menu->GetIndexOf(MENU_ID_FORWARD));
  EXPECT_TRUE(menu->SetLabel(MENU_ID_RELOAD, "Reload"));
  EXPECT_EQ(CefString("Reload"), menu->GetLabelAt(2));
  EXPECT_FALSE(menu->SetLabelAt(0, "separators have no label"));
  EXPECT_FALSE(menu->SetLabel(MENU_ID_FORWARD, "gone"));

  // Back sits at index 1; removing it leaves separator, RELOAD, separator, Check.
  EXPECT_TRUE(menu->Remove(MENU_ID_BACK));
  EXPECT_FALSE(menu->Remove(MENU_ID_BACK));
  EXPECT_TRUE(menu->RemoveAt(0));
  // After RemoveAt(0) only three items remain, so index 3 is out of range.
  EXPECT_FALSE(menu->RemoveAt(3));
  ASSERT_EQ(3, menu->GetCount());
  EXPECT_EQ(MENU_ID_RELOAD, menu->GetCommandIdAt(0));

  EXPECT_TRUE(menu->Clear());
  EXPECT_EQ(0, menu->GetCount());
}

TEST(CefMenuModelTest, StatesChecksAndAccelerators) {
  CefRefPtr<CefMenuModel> menu = CefMenuModel::CreateMenuModel(nullptr);
  menu->AddItem(1, "plain");
  menu->AddCheckItem(2, "check");
  EXPECT_TRUE(menu->IsVisible(1));
  EXPECT_TRUE(menu->IsEnabled(1));
  EXPECT_TRUE(menu->SetVisible(1, false));
  // Index 0 is the item with id 1, so by-index and by-id calls address the same state.
  EXPECT_TRUE(menu->SetEnabledAt(0, false));
  EXPECT_FALSE(menu->IsVisibleAt(0));
  EXPECT_FALSE(menu->IsEnabled(1));
  EXPECT_FALSE(menu->SetVisible(99, false));
  EXPECT_FALSE(menu->IsVisible(99));

  EXPECT_FALSE(menu->SetChecked(1, true));  // a plain item cannot be checked
  EXPECT_FALSE(menu->IsChecked(1));
  EXPECT_TRUE(menu->SetChecked(2, true));
  EXPECT_TRUE(menu->IsCheckedAt(1));
  EXPECT_TRUE(menu->SetChecked(2, false));
  EXPECT_FALSE(menu->IsChecked(2));

  EXPECT_FALSE(menu->HasAccelerator(2));
  EXPECT_TRUE(menu->SetAccelerator(2, 'S', false, true, false));
  int key = 0;
  // The outputs start opposite to the expected values, which proves they are overwritten.
  bool shift = true, ctrl = false, alt = true;
  ASSERT_TRUE(menu->GetAcceleratorAt(1, key, shift, ctrl, alt));
  EXPECT_EQ('S', key);
  EXPECT_FALSE(shift);
  EXPECT_TRUE(ctrl);
  EXPECT_FALSE(alt);
  EXPECT_TRUE(menu->RemoveAccelerator(2));
  EXPECT_FALSE(menu->HasAcceleratorAt(1));
  EXPECT_FALSE(menu->GetAccelerator(2, key, shift, ctrl, alt));
}

TEST(CefMenuModelTest, RadioItemsOfOneGroupExcludeEachOther) {
  CefRefPtr<CefMenuModel> menu = CefMenuModel::CreateMenuModel(nullptr);
  menu->AddRadioItem(10, "a", 1);
  menu->AddRadioItem(11, "b", 1);
  menu->AddRadioItem(20, "x", 2);
  menu->AddItem(30, "plain");
  EXPECT_EQ(1, menu->GetGroupId(11));
  EXPECT_EQ(2, menu->GetGroupIdAt(2));
  EXPECT_EQ(-1, menu->GetGroupId(30));
  EXPECT_FALSE(menu->SetGroupId(30, 1));

  // 10 is checked, then 20 in group 2, then checking 11 clears 10 only.
  EXPECT_TRUE(menu->SetChecked(10, true));
  EXPECT_TRUE(menu->SetChecked(20, true));
  EXPECT_TRUE(menu->SetChecked(11, true));
  EXPECT_FALSE(menu->IsChecked(10));
  EXPECT_TRUE(menu->IsChecked(11));
  EXPECT_TRUE(menu->IsChecked(20));  // another group is untouched

  // Moving an item into the group makes it part of the exclusion.
  EXPECT_TRUE(menu->SetGroupId(20, 1));
  // After the regroup, checking 20 clears 11 because both are now in group 1.
  EXPECT_TRUE(menu->SetChecked(20, true));
  EXPECT_FALSE(menu->IsChecked(11));
}

TEST(CefMenuModelTest, SubmenusShareTheDelegate) {
  CefRefPtr<RecordingDelegate> delegate = new RecordingDelegate();
  CefRefPtr<CefMenuModel> menu = CefMenuModel::CreateMenuModel(delegate);
  menu->AddItem(1, "one");
  CefRefPtr<CefMenuModel> sub = menu->AddSubMenu(2, "more");
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->IsSubMenu());
  EXPECT_EQ(MENUITEMTYPE_SUBMENU, menu->GetType(2));
  EXPECT_EQ(sub.get(), menu->GetSubMenu(2).get());
  EXPECT_EQ(sub.get(), menu->GetSubMenuAt(1).get());
  EXPECT_FALSE(menu->GetSubMenu(1));
  EXPECT_TRUE(sub->AddItem(3, "three"));
  CefRefPtr<CefMenuModel> inner = sub->InsertSubMenuAt(0, 4, "deeper");
  ASSERT_TRUE(inner);
  EXPECT_EQ(2, sub->GetCount());
  // Submenu items are not in the parent's vector.
  EXPECT_EQ(-1, menu->GetIndexOf(3));  // ids are looked up per menu
  EXPECT_FALSE(menu->InsertSubMenuAt(5, 5, "bad index"));

  // ExecuteCommand is reached through the implementation class, and the delegate receives the
  // inner model rather than the top-level one.
  static_cast<cef_internal::MenuModelImpl*>(inner.get())
      ->ExecuteCommand(7, EVENTFLAG_NONE);
  ASSERT_EQ(1u, delegate->commands.size());
  EXPECT_EQ(7, delegate->commands[0]);
  EXPECT_EQ(inner.get(), delegate->models[0].get());

  // The submenu outlives the removal of its item.
  EXPECT_TRUE(menu->Remove(2));
  // sub still holds its two items after its parent entry is removed.
  EXPECT_EQ(1, sub->GetCount() - 1);
  static_cast<cef_internal::MenuModelImpl*>(sub.get())->ExecuteCommand(
      3, EVENTFLAG_NONE);
  // The detached submenu still forwards to the shared delegate.
  EXPECT_EQ(2u, delegate->commands.size());
}

TEST(CefMenuModelTest, ColorsAndFontsPerItemAndPerMenu) {
  CefRefPtr<CefMenuModel> menu = CefMenuModel::CreateMenuModel(nullptr);
  menu->AddItem(1, "one");
  menu->AddItem(2, "two");
  cef_color_t color = 1;
  EXPECT_TRUE(menu->GetColor(1, CEF_MENU_COLOR_TEXT, color));
  // Item colors start at 0 and are not filled from the menu defaults.
  EXPECT_EQ(0u, color);  // nothing set: the default
  EXPECT_TRUE(menu->SetColor(1, CEF_MENU_COLOR_TEXT, 0xFFFF0000));
  EXPECT_TRUE(
      menu->SetColorAt(1, CEF_MENU_COLOR_BACKGROUND_HOVERED, 0xFF00FF00));
  EXPECT_TRUE(menu->SetColorAt(-1, CEF_MENU_COLOR_BACKGROUND, 0xFF123456));
  EXPECT_FALSE(menu->SetColor(99, CEF_MENU_COLOR_TEXT, 0xFF000000));
  // Only indices 0 and 1 exist.
  EXPECT_FALSE(menu->SetColorAt(2, CEF_MENU_COLOR_TEXT, 0xFF000000));
  // COUNT is one past the last color type.
  EXPECT_FALSE(menu->SetColorAt(0, CEF_MENU_COLOR_COUNT, 0xFF000000));

  struct {
    int index;
    cef_menu_color_type_t type;
    cef_color_t color;
  } cases[] = {
      {0, CEF_MENU_COLOR_TEXT, 0xFFFF0000},
      {0, CEF_MENU_COLOR_BACKGROUND_HOVERED, 0},
      {1, CEF_MENU_COLOR_BACKGROUND_HOVERED, 0xFF00FF00},
      {1, CEF_MENU_COLOR_TEXT, 0},
      {-1, CEF_MENU_COLOR_BACKGROUND, 0xFF123456},
      {-1, CEF_MENU_COLOR_TEXT, 0},
  };
  for (const auto& c : cases) {
    cef_color_t got = 7;
    ASSERT_TRUE(menu->GetColorAt(c.index, c.type, got)) << c.index;
    EXPECT_EQ(c.color, got) << c.index << " " << c.type;
  }
  EXPECT_FALSE(menu->GetColor(99, CEF_MENU_COLOR_TEXT, color));

  EXPECT_TRUE(menu->SetFontList(2, "Arial, Bold 14px"));
  EXPECT_TRUE(menu->SetFontListAt(-1, "Sans 12px"));
  EXPECT_FALSE(menu->SetFontList(99, "Sans 12px"));
  auto* impl = static_cast<cef_internal::MenuModelImpl*>(menu.get());
  EXPECT_EQ(CefString("Arial, Bold 14px"), impl->GetFontListAt(1));
  // Item 0 has no font list set and does not inherit the menu-wide default.
  EXPECT_EQ(CefString(""), impl->GetFontListAt(0));
  EXPECT_EQ(CefString("Sans 12px"), impl->GetFontListAt(-1));
}

}  // namespace
