// The changelog embedded at build time: the release source with this build's version as the latest.

import packageJson from '../../package.json' with { type: 'json' };
import source from './changelog.source.json' with { type: 'json' };
import { changelogFeedFrom } from './changelog.ts';

/** The version of this build. */
export const BUILD_VERSION: string = packageJson.version;

export const EMBEDDED_CHANGELOG = changelogFeedFrom(source, BUILD_VERSION);
