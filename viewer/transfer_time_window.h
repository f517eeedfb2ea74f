// The transfer-time window: for fourteen modem line speeds, how long receiving all files, the
// new files and the selected files of a filelist would take.
#pragma once

namespace tolvane::viewer {

// Shows the window until a key is pressed (the key is then cleared).
void ShowTransferTimes(double allBytes, double newBytes, double selectedBytes);

}  // namespace tolvane::viewer
