// The settings panel as a scenario opens it, and the area editor's four numbers.
const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;

export async function openSettings(app) {
  const s = app.session;
  await (await s.waitForElement(byText('button', 'Opções'), { timeout: 15_000 })).click();
  await s.waitForElement(byText('h1', 'Painel de Configurações'));
}

// The area editor's fields as numbers: top, left, width, height.
export function areaValues(app) {
  return app.session.execute(`return ['top', 'left', 'width', 'height']
    .map((k) => Number(document.getElementById('area-' + k).value));`);
}
