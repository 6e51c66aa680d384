// Downloads: the picture, the recording with its shots, and the screen as PNG.
'use strict';

(function (page) {
  const { PictureFolder, storage, inFolder, withString } = page;

  // The name of the folder's newest file whose name matches, or null: one written in this
  // session, or else the newest of the database.
  async function newestFile(pattern) {
    const FS = page.FS;
    let newest = null;
    for (const name of FS.readdir(PictureFolder)) {
      if (!pattern.test(name)) continue;
      const stat = FS.stat(PictureFolder + '/' + name);
      if (!newest || stat.mtime > newest.mtime) newest = { name, mtime: stat.mtime };
    }
    if (newest && storage.standingTime(newest.mtime.getTime())) return storage.newestStored(pattern);
    return newest && newest.name;
  }

  // Download: the picture file last saved or loaded (else the folder's newest) under its own
  // name, the recording (this session's, or else the newest one, say of a tab that was closed)
  // with the shots it took, and the screen (without the pointer) as PNG, named for the picture
  // only while it shows that picture, and for the moment it was taken. Stored files are read
  // from the browser's storage as they are given.
  page.onPress(document.getElementById('download'), async () => {
    const { program, facts, shown, FS, recording } = page;
    if (!program || document.body.classList.contains('ended')) return;
    await storage.folderReady();
    const given = [];
    const give = async (name, type) => {
      const bytes = await storedFile(PictureFolder + '/' + name);
      if (!bytes) return;
      offer(new Blob([bytes], { type }), name);
      given.push(name);
    };
    const picture = inFolder(shown.keptName) ? shown.keptName : await newestFile(/\.kl!$/i);
    if (picture) await give(picture, 'application/octet-stream');
    const script = recording ? recording.name : await newestFile(/\.script$/i);
    if (inFolder(script)) {
      await give(script, 'text/plain');
      // Its shots, under the names the program gave them; one that failed leaves a gap.
      const names = FS.readdir(PictureFolder);
      const present = new Set(names);
      for (let number = 1; number <= names.length; ++number) {
        const name = withString(script, (path) => program.UTF8ToString(program._kleckso_shot_name(path, number)));
        if (present.has(name)) await give(name, 'image/png');
      }
    }
    const unchanged = shown.keptName && !program._kleckso_unsaved();
    const shot = (unchanged ? shown.keptName.replace(/\.kl!$/i, '') : 'KLECKSO') + '-' +
                 moment(new Date()) + '.png';
    const heightPointer = program._malloc(4);
    const rgba = program._kleckso_screen_rgba(heightPointer);
    const height = program.HEAP32[heightPointer >> 2];
    program._free(heightPointer);
    const work = document.createElement('canvas');
    work.width = facts.width;
    work.height = height;
    const bytes = program.HEAPU8.subarray(rgba, rgba + facts.width * height * 4);
    const image = new ImageData(new Uint8ClampedArray(bytes), facts.width, height);
    work.getContext('2d').putImageData(image, 0, 0);
    work.toBlob((blob) => {
      offer(blob, shot);
      given.push(shot);
      page.say('Heruntergeladen: ' + given.join(', ') + '.');
    }, 'image/png');
  });

  // A moment as a file name takes it: 2026-12-25_14-05-09.
  function moment(date) {
    const two = (n) => String(n).padStart(2, '0');
    return date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) + '_' +
           two(date.getHours()) + '-' + two(date.getMinutes()) + '-' + two(date.getSeconds());
  }

  // A file of the folder with its bytes, brought in from the storage where needed; null when it
  // is not there or cannot be read.
  async function storedFile(path) {
    const FS = page.FS;
    if (!FS.analyzePath(path).exists) return null;
    try {
      await storage.bringIn(path);
      return FS.readFile(path);
    } catch {
      page.say(path.split('/').pop() + ' konnte nicht gelesen werden.');
      return null;
    }
  }

  function offer(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  Object.assign(page, { storedFile, offer });
})(KlecksoPage);
