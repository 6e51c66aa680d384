#pragma once

void ShowHelpBox();
