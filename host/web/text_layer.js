// The words of what the reader shows, kept as text in the page under its screen, for a screen
// reader, copying, find in page and the browser's translation: the open article's page with
// its headings, colour marks as emphasis and each cel by its name; the contents page's titles
// in their two columns, the highlighted one marked current; the picture's title. A live region
// says what changed. The reader hands the text over as JSON (web_text.cpp) only when the view
// changes; the magazine's words are put in as text, never as markup.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const shown = $('words-text');
  const told = $('words-told');
  let before = null;  // the view last shown

  function element(tag, text, className) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }

  // Hungarian has letters no English text holds; a text with enough of them is marked as
  // Hungarian, so that a browser offers to translate it and a screen reader speaks it so.
  function language(text) {
    const letters = (text.match(/\p{L}/gu) || []).length;
    const hungarian = (text.match(/[áéíóöőúüűÁÉÍÓÖŐÚÜŰ]/g) || []).length;
    return /[őűŐŰ]/.test(text) || (letters && hungarian / letters > 0.03) ? 'hu' : 'en';
  }

  // One line of an article: a heading or a paragraph, its colour marks as emphasis.
  function line(l) {
    const e = element(l.heading ? 'h4' : 'p', undefined, 'line');
    let into = e;
    for (const [kind, value] of l.pieces) {
      if (kind === 'colour') {
        into = value === 'plain' || l.heading ? e : e.appendChild(element(value === 'highlight' ? 'strong' : 'em'));
      } else if (kind === 'cel') {
        into.appendChild(element('span', `[picture ${value}]`, 'cel'));
      } else {
        into.appendChild(document.createTextNode(value));
      }
    }
    return e;
  }

  function article(v) {
    const all = [element('h3', v.title)];
    all.push(element('p', `Page ${v.page + 1} of ${v.last + 1}`, 'page'));
    for (const l of v.lines) all.push(line(l));
    return all;
  }

  function menu(v) {
    const all = [element('h3', `Contents, page ${v.page + 1} of ${v.last + 1}`)];
    const columns = element('div', undefined, 'columns');
    for (const column of v.columns) {
      const c = columns.appendChild(element('div', undefined, 'column'));
      let list = null;
      for (const entry of column) {
        if (entry.item < 0) {
          list = null;
          c.appendChild(element(entry.heading ? 'h4' : 'p', entry.title));
          continue;
        }
        if (!list) list = c.appendChild(element('ul'));
        const li = list.appendChild(element('li', entry.title));
        li.lang = language(entry.title);
        if (entry.item === v.selected) li.setAttribute('aria-current', 'true');
      }
    }
    all.push(columns);
    return all;
  }

  function selectedTitle(v) {
    for (const column of v.columns) for (const e of column) if (e.item === v.selected) return e.title;
    return '';
  }

  // What a screen reader hears of a change: the article opened, its page turned, the picture
  // shown, the contents page turned, the highlighted title.
  function news(v, was) {
    const same = was && was.screen === v.screen;
    if (v.screen === 'article') {
      if (same && was.item === v.item) return was.page === v.page ? '' : `Page ${v.page + 1} of ${v.last + 1}`;
      return `${v.title}, page ${v.page + 1} of ${v.last + 1}`;
    }
    if (v.screen === 'picture') return `Picture: ${v.title}`;
    if (v.screen === 'menu') {
      const title = selectedTitle(v);
      const turned = `Contents, page ${v.page + 1} of ${v.last + 1}`;
      // The bar comes to a new page's first title a retrace or so after the page is drawn: the
      // page is told again with it, not cut off by it.
      const barWasHere = same && was.page === v.page && v.columns.some((c) => c.some((e) => e.item === was.selected));
      if (barWasHere) return was.selected === v.selected ? '' : title;
      return turned + (title ? `: ${title}` : '');
    }
    return '';
  }

  function take(json) {
    const v = JSON.parse(json);
    let all = [];
    if (v.screen === 'article') all = article(v);
    else if (v.screen === 'menu') all = menu(v);
    else if (v.screen === 'picture') all = [element('h3', v.title), element('p', 'A picture', 'page')];
    shown.lang = language(all.map((e) => e.textContent).join(' '));
    shown.replaceChildren(...all);
    const said = news(v, before);
    if (said) told.textContent = said;
    before = v;
    Module.qpTexts = (Module.qpTexts || 0) + 1;
  }

  window.Module = window.Module || {};
  window.Module.qpText = take;
})();
