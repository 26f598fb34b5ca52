// Printing a page to PDF: the settings of CefBrowserHost::PrintToPDF and the
// callback told when the file is written.

#ifndef QUILLON_CEF_INCLUDE_CEF_PDF_PRINT_CALLBACK_H_
#define QUILLON_CEF_INCLUDE_CEF_PDF_PRINT_CALLBACK_H_

#include "cef_base.h"

typedef enum {
  // The default margins (about 1 cm).
  PDF_PRINT_MARGIN_DEFAULT,
  PDF_PRINT_MARGIN_NONE,
  // The smallest margins the printable area allows.
  PDF_PRINT_MARGIN_MINIMUM,
  // The margin_* values of the settings.
  PDF_PRINT_MARGIN_CUSTOM,
} cef_pdf_print_margin_type_t;

class CefPdfPrintSettings {
 public:
  // Shown in the header and footer when header_footer_enabled is set.
  CefString header_footer_title;
  CefString header_footer_url;
  // Page size in microns; 0 for A4 (210 x 297 mm).
  int page_width = 0;
  int page_height = 0;
  // Margins in points (1/72 inch), used with PDF_PRINT_MARGIN_CUSTOM.
  double margin_top = 0;
  double margin_right = 0;
  double margin_bottom = 0;
  double margin_left = 0;
  cef_pdf_print_margin_type_t margin_type = PDF_PRINT_MARGIN_DEFAULT;
  int header_footer_enabled = 0;
  int selection_only = 0;
  int landscape = 0;
  int backgrounds_enabled = 0;
};

// Implemented by the program; called on the UI thread.
class CefPdfPrintCallback : public virtual CefBaseRefCounted {
 public:
  // |ok| is false when the file could not be written.
  virtual void OnPdfPrintFinished(const CefString& path, bool ok) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_PDF_PRINT_CALLBACK_H_
