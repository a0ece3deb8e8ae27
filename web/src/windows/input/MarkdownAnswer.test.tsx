import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { MarkdownAnswer } from './MarkdownAnswer';

afterEach(cleanup);

describe('answers as Markdown', () => {
  it('keeps formatting and web links, drops raw HTML, handlers and script links', () => {
    const { container } = render(
      <MarkdownAnswer
        text={
          '**bold** and [site](https://example.com)\n\n' +
          '[bad](javascript:alert(1)) [data](data:text/html;base64,PHNjcmlwdD4=)\n\n' +
          '<img src=x onerror="window.__ran = 1"><script>window.__ran = 2</script>'
        }
      />,
    );
    expect(container.querySelector('[data-streamdown="strong"]')?.textContent).toBe('bold');
    expect(container.querySelector('[data-streamdown="link"]')?.textContent).toBe('site');
    // Script and data links are shown as blocked text, never as links.
    expect(container.textContent).toContain('bad [blocked]');
    expect(container.innerHTML).not.toMatch(/javascript:|data:text/i);
    expect(container.querySelector('img, script')).toBeNull();
    expect(container.querySelector('[onerror]')).toBeNull();
  });
});
