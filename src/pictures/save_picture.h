#pragma once

void SavePicture();
