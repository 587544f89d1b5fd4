// A window file that opens the history's database itself.
#include "history/store/historystore.h"
