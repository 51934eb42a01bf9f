#pragma once
// The batch pages' part of the application style sheet (70-pages.qss in the
// program's resources): registered by the pages that use it, before the
// application reads the sheet. GUI thread.

void initPagesStyle();
