// SPDX-License-Identifier: MIT
// qx peaks: the peak table of one or more spectra.
#pragma once
