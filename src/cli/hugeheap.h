#pragma once

// Lets this process's heap grow on transparent huge pages. A command that
// reads a big map makes a few hundred thousand texts and tables of tens of
// megabytes; on ordinary pages each 4 KiB of them costs a page fault, which
// under a hypervisor costs more than filling the page. Called first thing
// in main, before any thread starts.
void HeapOnHugePages();
