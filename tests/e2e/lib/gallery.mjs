// The gallery tab as the operator reaches it.
import { byText } from './bible.mjs';

export async function openGallery(app) {
  await (await app.session.waitForElement(byText('button', 'Galeria'))).click();
  await app.session.waitForElement(byText('h2', 'Galeria de Imagens'));
}
