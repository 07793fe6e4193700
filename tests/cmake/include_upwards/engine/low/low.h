// An engine folder that includes the game, and a game folder that includes the tool.
#pragma once
