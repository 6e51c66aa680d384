#pragma once

void PickColour();
