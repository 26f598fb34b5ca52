/*
 * Checks that cef_context_menu_handler.h alone lets the program build a menu model with its own
 * delegate, add items and read them back.
 */
#include "cef_context_menu_handler.h"

#include "uses.h"

namespace include_check {

namespace {

class Delegate : public CefMenuModelDelegate {
 public:
  void ExecuteCommand(CefRefPtr<CefMenuModel> menu_model,
                      int command_id,
                      cef_event_flags_t event_flags) override {}
  IMPLEMENT_REFCOUNTING(Delegate);
};

}  // namespace

std::string UseContextMenuHandlerHeader() {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(new Delegate);
  if (!model)
    return "no model";
  model->AddItem(1, "Back");
  model->AddSeparator();
  model->AddItem(2, "Reload");
  // The separator takes index 1, so the count is 3 and index 2 is "Reload".
  return std::to_string(model->GetCount()) + " " +
         model->GetLabelAt(2).ToString();
}

}  // namespace include_check
