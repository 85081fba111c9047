// The Alt key's state at the moment of the call, which picks the centred style.
#pragma once

bool IsAltKeyDown();
