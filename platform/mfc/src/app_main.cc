// The program's entry: runs its application object.

#include "afxwin.h"

int main(int argc, char** argv) {
  return AfxWinMain(argc, argv);
}
