// SPDX-License-Identifier: MIT
// An empty library for LD_PRELOAD whose name merely holds that of
// umockdev's preload library.
int lcd1602_decoy_preload;
