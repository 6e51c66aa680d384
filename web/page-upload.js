// Uploads: a picture file as it is, a PNG read by the browser with its size, text and gamma.
'use strict';

(function (page) {
  const { withString } = page;

  // Upload: a picture file as it is, a PNG decoded by the browser; the program decides.
  const upload = document.getElementById('upload');
  page.onPress(document.getElementById('upload-button'), () => upload.click());
  // Every file given is handed in, one after the other in the order given, once the program
  // runs; the program takes each as soon as it waits with no box open.
  let handing = Promise.resolve();
  upload.addEventListener('change', () => {
    const files = [...upload.files];
    upload.value = '';
    for (const file of files) {
      handing = handing.then(() => page.running).then(async () => {
        if (document.body.classList.contains('ended')) return;
        try {
          await handIn(file);
        } catch {
          page.say(file.name + ' konnte nicht gelesen werden.');
        }
      });
    }
  });

  const PngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

  // Latin-1 text of bytes, a slice at a time: the bytes of a large chunk spread into one call
  // overflow the stack.
  function latin1(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    }
    return text;
  }

  // The PNG's size, its text chunks and its gamma, read from its chunks without decoding the
  // image. The gamma is the one libpng takes: that of the last sound gAMA chunk before the
  // palette and the image data, none where an sRGB chunk stands there.
  function pngChunks(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const result = { width: 0, height: 0, texts: [], gamma: 0 };
    let srgb = false;
    let colourSpaceOver = false;
    let at = 8;
    while (at + 12 <= bytes.length) {
      const length = view.getUint32(at);
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      const data = bytes.subarray(at + 8, Math.min(at + 8 + length, bytes.length));
      if (type === 'IHDR' && data.length >= 8) {
        result.width = view.getUint32(at + 8);
        result.height = view.getUint32(at + 12);
      } else if (type === 'tEXt') {
        const zero = data.indexOf(0);
        if (zero > 0) {
          result.texts.push([latin1(data.subarray(0, zero)), latin1(data.subarray(zero + 1))]);
        }
      } else if (type === 'gAMA' && !colourSpaceOver && length === 4 && data.length === 4) {
        const gamma = view.getUint32(at + 8);
        if (gamma >= 16 && gamma <= 625000000) result.gamma = gamma;
      } else if (type === 'sRGB' && !colourSpaceOver && length === 1 && data[0] <= 3) {
        srgb = true;
      } else if (type === 'PLTE' || type === 'IDAT') {
        colourSpaceOver = true;
      } else if (type === 'IEND') {
        break;
      }
      at += 12 + length;
    }
    if (srgb) result.gamma = 0;
    return result;
  }

  // What the file's gamma makes of each 8-bit sample on an sRGB screen, by libpng's rule and
  // rounding, which the converter decodes with; null where libpng leaves the samples alone.
  function gammaTable(gamma) {
    const ScreenGamma = 220000; // sRGB's, in libpng's units of 1/100000
    const significant = (value) => value < 95000 || value > 105000;
    if (!gamma || !significant(Math.floor(gamma * ScreenGamma / 100000 + 0.5))) return null;
    const exponent = Math.floor(1e15 / gamma / ScreenGamma + 0.5);
    if (!significant(exponent)) return null;
    const table = new Uint8Array(256);
    for (let i = 0; i < 256; ++i) {
      table[i] = i === 0 || i === 255 ? i : Math.floor(255 * Math.pow(i / 255, exponent * 0.00001) + 0.5);
    }
    return table;
  }

  async function decodePng(file, bytes) {
    const facts = page.facts;
    const chunks = pngChunks(bytes);
    // Undecoded, the size it declares still goes with it: the program says why it is refused.
    const empty = { rgba: new Uint8Array(0), width: chunks.width, height: chunks.height, text: ['', ''] };
    // A small file may declare an enormous image: only as many pixels as the program takes are
    // decoded.
    if (!chunks.width || !chunks.height || chunks.width * chunks.height > facts.largestImage) return empty;
    try {
      const bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      const work = document.createElement('canvas');
      work.width = bitmap.width;
      work.height = bitmap.height;
      const workContext = work.getContext('2d');
      workContext.drawImage(bitmap, 0, 0);
      const pixels = workContext.getImageData(0, 0, bitmap.width, bitmap.height).data;
      // The browser leaves the file's gamma to the page.
      const table = gammaTable(chunks.gamma);
      for (let i = 0; table && i < pixels.length; i += 4) {
        pixels[i] = table[pixels[i]];
        pixels[i + 1] = table[pixels[i + 1]];
        pixels[i + 2] = table[pixels[i + 2]];
      }
      const header = chunks.texts.find(([keyword]) => keyword === facts.headerKeyword) || ['', ''];
      return { rgba: new Uint8Array(pixels.buffer), width: bitmap.width, height: bitmap.height, text: header };
    } catch {
      return empty;
    }
  }

  async function handIn(file) {
    const program = page.program;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const isPng = PngSignature.every((b, i) => bytes[i] === b) || /\.png$/i.test(file.name);
    const content = isPng ? await decodePng(file, bytes)
                          : { rgba: bytes, width: 0, height: 0, text: ['', ''] };
    const data = program._malloc(Math.max(content.rgba.length, 1));
    program.HEAPU8.set(content.rgba, data);
    withString(file.name, (name) => withString(content.text[0], (keyword) =>
      withString(content.text[1], (text) =>
        program._kleckso_file(name, isPng ? 1 : 0, data, content.rgba.length, content.width,
                              content.height, keyword, text))));
    program._free(data);
  }
})(KlecksoPage);
